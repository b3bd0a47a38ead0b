/*
 * Opens a named file under the folder for reading and measures its size by seeking to its end. It
 * refuses empty names, names containing "..", and anything that is not a regular file.
 */
#include "served_file.h"

#include <sys/stat.h>

ServedFile openServedFile(const std::string& dir, const std::string& name) {
  ServedFile served;
  if (dir.empty() || name.empty() || name.find("..") != std::string::npos) return served;
  std::string path = dir + "/" + name;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return served;  // folders are not files
  std::shared_ptr<FILE> file(std::fopen(path.c_str(), "rb"), [](FILE* f) {
    if (f) std::fclose(f);
  });
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return served;
  long end = std::ftell(file.get());
  if (end < 0) return served;
  served.file = file;
  served.size = size_t(end);
  return served;
}

bool readServedFile(FILE* file, size_t offset, size_t length, std::string& out) {
  out.resize(length);
  if (std::fseek(file, long(offset), SEEK_SET) != 0) return false;
  size_t n = std::fread(out.data(), 1, length, file);
  // A short read shrinks out to what arrived; zero bytes means the end or an error.
  out.resize(n);
  return n > 0;
}
