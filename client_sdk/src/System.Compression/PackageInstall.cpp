#include "System.Compression/PackageInstall.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "FileUtil.h"
#include "System.Compression/ZipImpl.h"

namespace System {
namespace Compression {

using Runtime::IError;

namespace {

bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

// Flushes everything the package wrote (its file system's dirty data)
// before the swap makes it the installed version.
bool syncFileSystemOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::syncfs(fd) == 0;
  ::close(fd);
  return synced;
}

IError writeVersion(const std::string& package, const std::string& name, const std::string& text) {
  const std::string path = package + "/" + name;
  if (!FileUtil::writeFile(path, text) || !FileUtil::syncToDisk(path)) return IError(-1, "could not write " + path);
  return IError::Success();
}

// Puts the ready package in the target's place in one step; the previous
// version, if any, ends under the package's old name.
IError swapIn(const std::string& package, const std::string& target, const std::string& staging) {
  if (!FileUtil::exists(target)) {
    if (::rename(package.c_str(), target.c_str()) == 0) return IError::Success();
    return IError(-1, "could not move the package into " + target);
  }
  if (::renameat2(AT_FDCWD, package.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
    return IError::Success();
  if (errno != EINVAL && errno != ENOSYS) return IError(-1, "could not replace " + target);
  // A file system without an exchange: two renames, the old one put back
  // when the second fails.
  const std::string old = staging + "/previous";
  if (::rename(target.c_str(), old.c_str()) != 0) return IError(-1, "could not replace " + target);
  if (::rename(package.c_str(), target.c_str()) != 0) {
    ::rename(old.c_str(), target.c_str());
    return IError(-1, "could not replace " + target);
  }
  return IError::Success();
}

IError unpackAndInstall(const PackageRequest& r, const std::string& target, const std::string& staging) {
  const std::string root = staging + "/unpacked";
  const std::string package = r.within.empty() ? root : root + "/" + r.within;
  for (const auto& a : r.archives) {
    if (!a.folder.empty() && !isPlainName(a.folder)) return IError(-1, "not a plain folder name: " + a.folder);
    const std::string into = root + "/" + (a.folder.empty() ? "" : a.folder + "/");
    if (!FileUtil::createDirectories(into)) return IError(-1, "could not create " + into);
    uint64_t entries = 0;
    IError unpacked = ZipImpl().decompressFile(a.archive, into, entries);
    if (unpacked.code != 0) return unpacked;
    // It would leave its part of the installed version empty.
    if (entries == 0) return IError(-1, "the package's archive holds no entries: " + a.archive);
  }
  if (!r.within.empty()) {
    // Anything beside the package's own folder would land elsewhere (in
    // another theme's folder, or loose beside them).
    for (const auto& name : namesIn(root))
      if (name != r.within) return IError(-1, "entry outside the package's folder " + r.within + ": " + name);
    struct stat st {};
    if (::lstat(package.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return IError(-1, "the package holds no folder " + r.within);
  }
  if (!r.versionFile.empty()) {
    IError written = writeVersion(package, r.versionFile, r.versionText);
    if (written.code != 0) return written;
  }
  if (!syncFileSystemOf(package)) return IError(-1, "could not flush " + package);
  IError swapped = swapIn(package, target, staging);
  if (swapped.code != 0) return swapped;
  FileUtil::syncToDisk(FileUtil::parentPath(target));
  return IError::Success();
}

}  // namespace

std::string stagingFolderOf(const std::string& target) {
  const std::string t = withoutTrailingSlashes(target);
  const std::string parent = FileUtil::parentPath(t);
  const std::string name = t.substr(parent.empty() ? 0 : parent.size() + 1);
  return (parent.empty() ? std::string(".") : parent) + "/." + name + ".staging";
}

IError installPackage(const PackageRequest& r) {
  const std::string target = withoutTrailingSlashes(r.target);
  if (target.empty() || target == "/") return IError(-1, "no target folder");
  if (!r.within.empty() && !isPlainName(r.within)) return IError(-1, "not a plain folder name: " + r.within);
  if (!r.versionFile.empty() && !isPlainName(r.versionFile)) return IError(-1, "not a plain file name: " + r.versionFile);
  if (r.archives.empty()) return IError(-1, "a package without archives");
  const std::string staging = stagingFolderOf(target);
  // What a killed run left goes first.
  if (FileUtil::exists(staging) && !FileUtil::removeTree(staging)) return IError(-1, "could not empty " + staging);
  if (!FileUtil::createDirectories(staging)) return IError(-1, "could not create " + staging);
  IError result = unpackAndInstall(r, target, staging);
  // After a success the staging folder holds the previous version.
  FileUtil::removeTree(staging);
  return result;
}

}  // namespace Compression
}  // namespace System
