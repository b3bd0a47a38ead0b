// What the record queue's tests share: a folder of their own, reading a
// file whole and waiting on a condition.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "FileUtil.h"
#include "WaitUntil.h"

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

using ::waitUntil;

}  // namespace record_queue_test
