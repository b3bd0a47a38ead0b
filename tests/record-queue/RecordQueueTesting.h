// What the record queue's tests share: a folder of their own, reading a
// file whole and waiting on a condition.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iterator>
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

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
