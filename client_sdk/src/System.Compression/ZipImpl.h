// zlib-format data in memory (results up to 1 MiB) and extraction of zip
// archives into a folder through minizip.
#pragma once

#include "System.Compression/ICompression.h"

namespace System {
namespace Compression {

class ZipImpl : public ICompression {
 public:
  static constexpr size_t kMaxDataResult = 1024 * 1024;
  // The target folder text and an entry's name are joined as they stand, in
  // a path of at most this many bytes (terminator included).
  static constexpr size_t kMaxTargetPath = 512;

  Runtime::IError compressFile(const std::string& source, const std::string& target) override;
  Runtime::IError compress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override;
  // Extracts the archive at `source` into the folder text `target` (given
  // with its trailing "/": the entry names are appended to it directly).
  // The entries are those the central directory holds, whatever count its
  // end record gives. Names split into folders at "/" only ("\" and ":"
  // are characters of names). Archives come from outside, so every entry
  // is checked before anything is written: an absolute name, a ".." part,
  // a NUL, a name that leads to the same path as an earlier one ("a", "./a"
  // and a folder "a/" all lead to "a"; "d//a" and "d/./a" to "d/a"), a
  // file where another entry needs a folder ("a" and "a/b"), a joined path
  // over kMaxTargetPath, or declared sizes that add up to more than the
  // target's disk has free refuse the whole archive. An entry is held to
  // the size its header declares (a ratio bomb stops there). Each file is
  // written to a temporary file beside it (so inside the target) and moved
  // over it once complete and its CRC checked, so a failed entry leaves an
  // existing file as it was; the temporaries a killed extraction left where
  // the archive's files go are removed first. A file the archive records as
  // executable (made on Unix) gets 0755.
  Runtime::IError decompressFile(const std::string& source, const std::string& target) override;
  // As above; entries is how many the archive held (folders included) once
  // all are written, else 0.
  Runtime::IError decompressFile(const std::string& source, const std::string& target, uint64_t& entries);
  Runtime::IError decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override;
};

}  // namespace Compression
}  // namespace System
