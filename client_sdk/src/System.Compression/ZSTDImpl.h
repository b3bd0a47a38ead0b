// Placeholder back-end for the "zstd" type: every operation fails.
#pragma once

#include "System.Compression/ICompression.h"

namespace System {
namespace Compression {

// Each override ignores its arguments: no file is opened or written, and out is left exactly as
// the caller passed it, so a caller must test the returned code rather than the output's size.
class ZSTDImpl : public ICompression {
 public:
  Runtime::IError compressFile(const std::string&, const std::string&) override { return Runtime::IError::Failure(); }
  Runtime::IError compress(const uint8_t*, size_t, std::vector<uint8_t>&) override { return Runtime::IError::Failure(); }
  Runtime::IError decompressFile(const std::string&, const std::string&) override { return Runtime::IError::Failure(); }
  Runtime::IError decompress(const uint8_t*, size_t, std::vector<uint8_t>&) override { return Runtime::IError::Failure(); }
};

}  // namespace Compression
}  // namespace System
