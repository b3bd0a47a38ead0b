// Entry of the main client: one instance, the updater put in place, then the
// main window on the start page until the window is gone.
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "main_frame.h"
#include "quillmar_app_archive.h"
#include "resource_loader.h"
#include "engine/test_mode.h"
#include "single_instance.h"
#include "update_launcher.h"

int main() {
  if (!acquireSingleInstance("QUILLMAR_HOME")) {
    std::cerr << "app is running..." << std::endl;
    return -1;
  }
  updateLauncher();

  engine::window::engine_options options;
  options.console_messages = std::getenv("QUILLMAR_TEST_SCRIPT") != nullptr;
  if (options.console_messages) options.extension_data.set_item("testMode", engine::value(true));
  // The program runs in its own folder; pages find their data under it.
  if (char* cwd = ::getcwd(nullptr, 0)) {
    options.extension_data.set_item("home", engine::value(std::string(cwd)));
    std::free(cwd);
  }
  if (!engine::window::setup_engine(options)) {
    std::cerr << "cannot open display" << std::endl;
    return 1;
  }
  openAppArchive(quillmar_app_archive, quillmar_app_archive_size);
  openResourceDb();

  auto* frame = new engine::window::main_frame("this://app/main.htm");
  engine::asset_ref keep(frame);
  if (!frame->window()) {
    closeResourceDb();
    return 0;
  }
  engine::window::attach_test_mode_from_env(*frame);
  const int code = engine::window::run_loop(*frame);
  closeResourceDb();
  return code;
}
