// Compression back-ends of the client library. Every operation answers an
// IError (code 0 "Success") instead of throwing; paths are narrow texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "System.Runtime/IError.h"

namespace System {
namespace Compression {

class ICompression {
 public:
  virtual ~ICompression() = default;
  virtual Runtime::IError compressFile(const std::string& source, const std::string& target) = 0;
  virtual Runtime::IError compress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) = 0;
  virtual Runtime::IError decompressFile(const std::string& source, const std::string& target) = 0;
  virtual Runtime::IError decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) = 0;
};

}  // namespace Compression
}  // namespace System
