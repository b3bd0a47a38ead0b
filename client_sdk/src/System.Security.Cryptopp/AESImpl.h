#pragma once

#include "System.Security.Cryptopp/IAES.h"

namespace System {
namespace Security {
namespace Cryptography {
namespace Cryptopp {

// AES-128-CBC with PKCS #7 padding; ciphertext travels as Base64 text
// with line feeds. Key and iv are the first 16 bytes of their strings.
class AESImpl : public IAES {
 public:
  Runtime::IError encrypt(const std::string& data, const std::string& key, const std::string& iv,
                          std::string& out) override;
  Runtime::IError encrypt(const std::string& data, const std::string& key, std::string& out) override;
  Runtime::IError encrypt(const std::string& data, std::string& out) override;

  Runtime::IError decrypt(const std::string& data, const std::string& key, const std::string& iv,
                          std::string& out) override;
  Runtime::IError decrypt(const std::string& data, const std::string& key, std::string& out) override;
  Runtime::IError decrypt(const std::string& data, std::string& out) override;
};

}  // namespace Cryptopp
}  // namespace Cryptography
}  // namespace Security
}  // namespace System
