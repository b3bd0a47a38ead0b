#pragma once

#include "System.Security.Cryptopp/IBase64.h"

namespace System {
namespace Security {
namespace Cryptography {
namespace Cryptopp {

// Base64 as an "encryption" without key: encoding wraps lines at 72
// characters and drops the final line feed; decoding never fails.
class Base64Impl : public IBase64 {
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
