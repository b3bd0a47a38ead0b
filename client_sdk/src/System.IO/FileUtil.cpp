#include "FileUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <vector>

namespace {

// A write's temporary file beside its target: "<target>.copy-<pid>-<n>".
std::string temporaryPrefix(const std::string& target) { return target + ".copy-"; }

// An extraction's temporary file inside the folder it unpacks into:
// ".unzip-" and the six characters mkstemp puts for its "XXXXXX".
const std::string kUnpackPrefix = ".unzip-";
constexpr size_t kUnpackNameLength = 13;

// Removes the regular files of folder whose names match; links and
// folders stay.
void removeFilesNamed(const std::string& folder, const std::function<bool(const std::string&)>& matches) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    struct stat st {};
    if (matches(name) && ::lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      found.push_back(folder + "/" + name);
  }
  ::closedir(listing);
  for (const auto& path : found) ::unlink(path.c_str());
}

bool writeAll(int to, const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t w = ::write(to, data + done, size - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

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
    if (!writeAll(to, buffer.data(), static_cast<size_t>(n))) return false;
  }
}

using Writer = std::function<bool(int out)>;

bool writeInPlace(const std::string& target, const Writer& write) {
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return false;
  const bool written = write(out);
  return (::close(out) == 0) && written;
}

// Flushes the folder holding path, so that a file renamed into it is still
// there after a power cut.
bool syncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool synced = ::fsync(dir) == 0;
  ::close(dir);
  return synced;
}

// The bytes reach the disk before the rename and the rename before the
// answer: after a crash or a power cut the target holds the old content
// or the new, whole.
bool writeThroughTemporary(const std::string& target, mode_t mode, const Writer& write) {
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int out = -1;
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    temporary = temporaryPrefix(target) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0 && errno != EEXIST) return false;
  }
  if (out < 0) return false;
  bool ok = write(out) && ::fsync(out) == 0;
  ok = (::close(out) == 0) && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok && syncFolderOf(target);
}

// A new target gets newMode (less the umask); an existing regular file is replaced through a
// temporary and keeps its mode; other targets (devices, links) are written
// in place.
bool writeTarget(const std::string& target, mode_t newMode, const Writer& write) {
  struct stat targetStat {};
  if (::lstat(target.c_str(), &targetStat) != 0) return errno == ENOENT && writeThroughTemporary(target, newMode, write);
  if (S_ISREG(targetStat.st_mode))
    return writeThroughTemporary(target, 0600, write) && ::chmod(target.c_str(), targetStat.st_mode & 07777) == 0;
  return writeInPlace(target, write);
}

// Empties the open folder dir (which it closes) entry by entry: links and
// files are unlinked, sub-folders opened without following links and
// emptied in turn.
bool emptyFolder(int dir) {
  DIR* listing = ::fdopendir(dir);
  if (!listing) {
    ::close(dir);
    return false;
  }
  bool ok = true;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ok = sub >= 0 && emptyFolder(sub) && ok;
      ok = ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 && ok;
    } else {
      ok = ::unlinkat(dir, name.c_str(), 0) == 0 && ok;
    }
  }
  ::closedir(listing);
  return ok;
}

}  // namespace

bool FileUtil::copyFile(const std::string& source, const std::string& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat sourceStat {};
  const bool ok = ::fstat(in, &sourceStat) == 0 &&
                  writeTarget(target, sourceStat.st_mode & 0777, [in](int out) { return copyBytes(in, out); });
  ::close(in);
  return ok;
}

bool FileUtil::writeFile(const std::string& path, const std::string& bytes) {
  return writeTarget(path, 0666, [&bytes](int out) { return writeAll(out, bytes.data(), bytes.size()); });
}

bool FileUtil::writePrivateFile(const std::string& path, const std::string& bytes) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;  // never through a link
  return writeThroughTemporary(path, 0600, [&bytes](int out) {
    return ::fchmod(out, 0600) == 0 && writeAll(out, bytes.data(), bytes.size());
  });
}

bool FileUtil::syncToDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

bool FileUtil::removeTree(const std::string& path) {
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  const bool emptied = emptyFolder(dir);
  return ::rmdir(path.c_str()) == 0 && emptied;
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
  const size_t last = path.rfind('/');
  if (last == std::string::npos || last == 0) return std::string();
  return path.substr(0, last);
}

bool FileUtil::createDirectories(const std::string& path) {
  if (exists(path)) return true;
  std::string copy = path;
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

void FileUtil::removeLeftoverCopies(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string prefix = temporaryPrefix(slash == std::string::npos ? path : path.substr(slash + 1));
  removeFilesNamed(folder, [&](const std::string& name) { return name.rfind(prefix, 0) == 0; });
}

std::string FileUtil::unpackTemporaryTemplate(const std::string& folder) {
  return folder + "/" + kUnpackPrefix + "XXXXXX";
}

void FileUtil::removeLeftoverUnpacks(const std::string& folder) {
  removeFilesNamed(folder, [](const std::string& name) {
    return name.size() == kUnpackNameLength && name.rfind(kUnpackPrefix, 0) == 0;
  });
}
