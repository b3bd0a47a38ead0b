/*
 * Copies a downloaded LAUNCHER.exe from data/update/pc_app over the one in the working directory,
 * then deletes the download. Any exception is printed to standard error.
 */
#include "update_launcher.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <thread>

#include "FileUtil.h"

void updateLauncher() {
  try {
    const std::string directory = FileUtil::currentDirectory();
    const std::string source = directory + "/data/update/pc_app/LAUNCHER.exe";
    const std::string target = directory + "/LAUNCHER.exe";
    if (!FileUtil::exists(source)) return;
    // Gives a launcher that has just started us time to exit.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The source is removed only after a successful copy, so a failed copy leaves it in place for
    // a later call.
    if (FileUtil::copyFile(source, target)) {
      FileUtil::removeFile(source);
      std::cout << "move " << source << " to " << target << " success." << std::endl;
    } else {
      std::cout << "move " << source << " to " << target << " failed." << std::endl;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  }
}
