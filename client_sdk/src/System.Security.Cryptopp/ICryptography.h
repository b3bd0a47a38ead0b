#pragma once

#include "System.Security.Cryptopp/IDecrypt.h"
#include "System.Security.Cryptopp/IEncrypt.h"

namespace System {
namespace Security {
namespace Cryptography {

// Common handle of every implementation; owners hold and delete them through it.
class ICryptography : public IEncrypt, public IDecrypt {
 public:
  ~ICryptography() override = default;
};

}  // namespace Cryptography
}  // namespace Security
}  // namespace System
