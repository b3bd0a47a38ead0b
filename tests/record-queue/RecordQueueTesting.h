// What the record queue's tests share: a folder of their own and waiting on
// a condition.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "FileUtil.h"

namespace record_queue_test {

// A new folder under /tmp, removed with what it holds; path ends with "/".
struct TempFolder {
  std::string path;
  TempFolder() {
    char name[] = "/tmp/record-queue-XXXXXX";
    path = std::string(mkdtemp(name)) + "/";
  }
  ~TempFolder() { FileUtil::removeTree(path.substr(0, path.size() - 1)); }
  std::string file() const { return path + "unsync_msg.data"; }
};

template <class F>
bool waitUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace record_queue_test
