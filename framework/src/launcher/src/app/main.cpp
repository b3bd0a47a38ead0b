// Entry of the updater: the log file, then its window on the start page
// until the window is gone. Always ends with 0.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "FileUtil.h"
#include "LauncherLog.h"
#include "UpdateRun.h"
#include "launcher_app_archive.h"
#include "launcher_main_frame.h"
#include "resource_loader.h"
#include "engine/test_mode.h"

namespace {

// The updater's extension lives in a folder of its own: the client's would
// offer the client's window functions.
std::string extensionsDir() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(".");
  const auto slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
  return dir + "/launcher-webext";
}

}  // namespace

int main() {
  initLogFile();
  LOG_INFO("start at: %s", nowString().c_str());
  // The program runs in its own folder; its pages and the installer find
  // the data folders under it.
  const std::string home = FileUtil::currentDirectory();
  // Before anything reads the installed files: an update a previous run
  // left half done is finished or rolled back.
  recoverAtStart(InstallFolders(home));

  engine::window::engine_options options;
  options.extensions_dir = extensionsDir();
  options.extension_data.set_item("home", engine::value(home));
  options.console_messages = std::getenv("QUILLMAR_TEST_SCRIPT") != nullptr;
  if (!engine::window::setup_engine(options)) return 0;
  openAppArchive(launcher_app_archive, launcher_app_archive_size);

  auto* frame = new engine::window::launcher_main_frame("this://app/main.htm");
  engine::asset_ref keep(frame);
  if (!frame->window()) return 0;
  engine::window::attach_test_mode_from_env(*frame);
  engine::window::run_loop(*frame);
  LOG_INFO("closed.");
  closeLogFile();
  return 0;
}
