// The window functions through which pages reach files: WebKit gives page
// scripts no file system. Every path goes through runtime::scriptPath; a
// path that is not a text is a script error (a page bug), a file that
// cannot be used answers null or false.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "FileUtil.h"
#include "runtime/ScriptPath.h"
#include "runtime/WindowScriptServices.h"

using engine::value;

namespace {

std::optional<std::string> pathArgument(const char* function, const value& v) {
  if (!v.is_string()) throw engine::script_error(std::string(function) + ": the path must be a text");
  return runtime::scriptPath(v);
}

}  // namespace

// The bytes of a regular file; null when it cannot be opened. A read that
// fails half-way answers what was read so far.
value WindowScriptServices::fileRead(const value* argv) {
  const auto path = pathArgument("fileRead", argv[0]);
  if (!path) return value::null();
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return value::null();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return value::null();
  }
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
  }
  ::close(fd);
  return value::make_bytes(std::move(bytes));
}

// (path, text or bytes): replaces the file whole; false when it cannot be
// written, and an existing file is then left as it was.
value WindowScriptServices::fileWrite(const value* argv) {
  const auto path = pathArgument("fileWrite", argv[0]);
  const value& content = argv[1];
  if (!content.is_string() && !content.is_bytes())
    throw engine::script_error("fileWrite: the content must be a text or bytes");
  if (!path) return false;
  const std::string bytes =
      content.is_bytes() ? std::string(content.bytes().begin(), content.bytes().end()) : content.str();
  return FileUtil::writeFile(*path, bytes);
}

value WindowScriptServices::fileCopy(const value* argv) {
  const auto from = pathArgument("fileCopy", argv[0]);
  const auto to = pathArgument("fileCopy", argv[1]);
  return from && to && FileUtil::copyFile(*from, *to);
}

value WindowScriptServices::fileExists(const value* argv) {
  const auto path = pathArgument("fileExists", argv[0]);
  return path && !path->empty() && FileUtil::exists(*path);
}

// One folder, its parent must exist.
value WindowScriptServices::fileMakeDir(const value* argv) {
  const auto path = pathArgument("fileMakeDir", argv[0]);
  return path && !path->empty() && ::mkdir(path->c_str(), 0777) == 0;
}

value WindowScriptServices::fileRemoveDir(const value* argv) {
  const auto path = pathArgument("fileRemoveDir", argv[0]);
  return path && !path->empty() && FileUtil::removeTree(*path);
}

value WindowScriptServices::fileUnlink(const value* argv) {
  const auto path = pathArgument("fileUnlink", argv[0]);
  return path && !path->empty() && FileUtil::removeFile(*path);
}
