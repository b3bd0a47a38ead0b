// What the record queue's tests share: a folder of their own, reading a
// file whole and waiting on a condition or a child's line.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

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

// Waits until what a child writes to the pipe fd holds this whole line.
inline bool waitForLine(int fd, const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string seen;
  return waitUntil(
      [&] {
        char buffer[256];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) seen.append(buffer, size_t(n));
        return ("\n" + seen).find("\n" + line + "\n") != std::string::npos;
      },
      limit);
}

}  // namespace record_queue_test
