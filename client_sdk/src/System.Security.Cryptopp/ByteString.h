#pragma once

#include <cryptopp/config.h>

#include <string>

namespace System {
namespace Security {
namespace Cryptography {
namespace Cryptopp {

// Byte strings travel as std::string; the library works on byte pointers.
inline const CryptoPP::byte* bytesOf(const std::string& s) { return reinterpret_cast<const CryptoPP::byte*>(s.data()); }

inline void appendBytes(std::string& out, const CryptoPP::byte* bytes, size_t length) {
  out.append(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace Cryptopp
}  // namespace Cryptography
}  // namespace Security
}  // namespace System
