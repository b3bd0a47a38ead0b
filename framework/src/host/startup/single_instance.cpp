#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

std::string lockFilePath(std::string name) {
  for (char& c : name)
    if (c == '/') c = '_';
  struct stat st {};
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir && *runtimeDir == '/' && ::stat(runtimeDir, &st) == 0 && S_ISDIR(st.st_mode))
    return std::string(runtimeDir) + "/" + name + ".lock";
  // /tmp is shared by every user: one file per user.
  return "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

}  // namespace

bool acquireSingleInstance(const std::string& name) {
  // O_NOFOLLOW: a link planted in a shared folder cannot redirect us.
  const int fd = ::open(lockFilePath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return false;
  }
  // The descriptor stays open on purpose: closing it would drop the lock.
  return true;
}
