#pragma once

#include <string>

#include "System.Runtime/IError.h"

namespace System {
namespace Security {

// Encryption over byte strings; which overloads an implementation supports
// depends on how many inputs its cipher needs.
class IEncrypt {
 public:
  virtual ~IEncrypt() = default;
  virtual Runtime::IError encrypt(const std::string& data, const std::string& key, const std::string& iv,
                                  std::string& out) = 0;
  virtual Runtime::IError encrypt(const std::string& data, const std::string& key, std::string& out) = 0;
  virtual Runtime::IError encrypt(const std::string& data, std::string& out) = 0;
};

}  // namespace Security
}  // namespace System
