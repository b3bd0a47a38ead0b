// Zip extraction on arbitrary archives: whatever the headers claim,
// nothing lands outside the target folder and no more is written than the
// archive's bytes can unpack to (deflate gives at most 1032 to 1).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "System.Compression/ZipImpl.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One folder for the whole run, removed when the process ends.
  static const struct Work {
    fs::path path = [] {
      char pattern[] = "/tmp/zip-extract-fuzz-XXXXXX";
      return fs::path(::mkdtemp(pattern));
    }();
    ~Work() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } folder;
  const fs::path& work = folder.path;
  const fs::path archive = work / "in.zip", target = work / "out";
  std::ofstream(archive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), long(size));
  System::Compression::ZipImpl().decompressFile(archive.string(), target.string() + "/");

  uintmax_t written = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec)) written += it->file_size(ec);
  if (written > uintmax_t(size) * 1032 + 1024) abort();
  for (const auto& e : fs::directory_iterator(work))
    if (e.path() != archive && e.path() != target) abort();  // something escaped the target
  fs::remove_all(target, ec);
  return 0;
}
