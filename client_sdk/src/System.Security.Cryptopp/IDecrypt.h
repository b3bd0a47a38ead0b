#pragma once

#include <string>

#include "System.Runtime/IError.h"

namespace System {
namespace Security {

// Decryption over byte strings, the counterpart of IEncrypt.
class IDecrypt {
 public:
  virtual ~IDecrypt() = default;
  virtual Runtime::IError decrypt(const std::string& data, const std::string& key, const std::string& iv,
                                  std::string& out) = 0;
  virtual Runtime::IError decrypt(const std::string& data, const std::string& key, std::string& out) = 0;
  virtual Runtime::IError decrypt(const std::string& data, std::string& out) = 0;
};

}  // namespace Security
}  // namespace System
