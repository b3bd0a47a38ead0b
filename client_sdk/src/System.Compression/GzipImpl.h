// gzip streams in memory through zlib (level 9). Files are not handled.
#pragma once

#include "System.Compression/ICompression.h"

namespace System {
namespace Compression {

class GzipImpl : public ICompression {
 public:
  Runtime::IError compressFile(const std::string& source, const std::string& target) override;
  // Empty input is refused ("invalid input args"). Data over 1 MiB is
  // deflated on several threads into one ordinary gzip member.
  Runtime::IError compress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override;
  Runtime::IError decompressFile(const std::string& source, const std::string& target) override;
  // Decodes the first gzip member; bytes after it are ignored. Input that
  // ends before the member does is a failure ("truncated gzip stream").
  Runtime::IError decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override;
};

}  // namespace Compression
}  // namespace System
