#include "FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace {

// Copies every byte from one descriptor to the other; false on any read or
// write error (a full disk included).
bool copyBytes(int from, int to) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

bool copyInPlace(int source, const std::string& target) {
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return false;
  const bool copied = copyBytes(source, out);
  return (::close(out) == 0) && copied;
}

bool copyThroughTemporary(int source, const std::string& target, mode_t mode) {
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int out = -1;
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    temporary = target + ".copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0 && errno != EEXIST) return false;
  }
  if (out < 0) return false;
  bool ok = copyBytes(source, out);
  ok = (::close(out) == 0) && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace

bool FileUtil::copyFile(const std::string& source, const std::string& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat sourceStat {};
  struct stat targetStat {};
  bool ok;
  if (::fstat(in, &sourceStat) != 0) {
    ok = false;
  } else if (::lstat(target.c_str(), &targetStat) != 0) {
    ok = errno == ENOENT && copyThroughTemporary(in, target, sourceStat.st_mode & 0777);
  } else if (S_ISREG(targetStat.st_mode)) {
    ok = copyThroughTemporary(in, target, 0600) && ::chmod(target.c_str(), targetStat.st_mode & 07777) == 0;
  } else {
    ok = copyInPlace(in, target);
  }
  ::close(in);
  return ok;
}

std::string FileUtil::currentDirectory() {
  std::vector<char> buffer(1024);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

bool FileUtil::exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string FileUtil::parentPath(const std::string& path) {
  const size_t last = path.find_last_of("/\\:");
  if (last == std::string::npos || last == 0) return std::string();
  return path.substr(0, last);
}

bool FileUtil::createDirectories(const std::string& path) {
  if (exists(path)) return true;
  std::string copy = path;
  for (char& c : copy)
    if (c == '\\') c = '/';
  if (!copy.empty() && copy.back() == '/') copy.pop_back();
  const size_t slash = copy.rfind('/');
  // An empty text before the first "/" is the root of an absolute path.
  if (slash != std::string::npos && slash > 0 && !createDirectories(copy.substr(0, slash))) return false;
  if (copy == "." || copy == "..") return true;
  return ::mkdir(copy.c_str(), 0777) == 0;
}

std::uint64_t FileUtil::fileSize(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

bool FileUtil::removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }
