/*
 * Reads one file of a folder only after both paths are resolved with realpath and the target is
 * found under the root plus a slash. The file is then read whole through the opened descriptor.
 */
#include "data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr off_t kMaxFileSize = 64 << 20;

std::optional<std::string> resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return std::nullopt;
  std::string result(real);
  std::free(real);
  return result;
}

}  // namespace

std::optional<std::vector<uint8_t>> readInsideFolder(const std::string& folder, const std::string& relative) {
  // An embedded NUL would cut the C string short, so such names are refused before any lookup.
  if (relative.empty() || relative.find('\0') != std::string::npos) return std::nullopt;
  const auto root = resolved(folder);
  const auto target = resolved(folder + "/" + relative);
  // Comparing with the root plus "/" keeps a sibling such as "data2" from passing as inside
  // "data".
  if (!root || !target || target->compare(0, root->size() + 1, *root + "/") != 0) return std::nullopt;
  // The resolved name is opened, never followed again: a link swapped in
  // meanwhile is refused.
  const int fd = ::open(target->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::vector<uint8_t>> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileSize) {
    bytes.emplace(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 before the size is reached means the file shrank; the short count then drops
      // the result.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != bytes->size()) bytes.reset();
  }
  ::close(fd);
  return bytes;
}
