#pragma once

#include <cstdint>
#include <string>

#include "System.Security.Cryptopp/ICryptography.h"

namespace System {
namespace Security {
namespace Cryptography {

// Key format names a caller may pass to generateKeyPair; the keys it
// writes are always PKCS #8 (private) and X.509 (public) whatever is passed.
inline constexpr char PKCS1[] = "PKCS#1";
inline constexpr char PKCS8[] = "PKCS#8";

// RSA adds key generation and signatures that carry their message.
class IRSA : public ICryptography {
 public:
  virtual Runtime::IError generateKeyPair(int32_t keySize, const std::string& format, const std::string& seed,
                                          std::string& publicKey, std::string& privateKey) = 0;
  // Signs with message recovery; out receives Base64 text.
  virtual Runtime::IError sign(const std::string& data, const std::string& privateKey, std::string& out) = 0;
  // Recovers the signed message from the signature text; out receives it.
  virtual Runtime::IError verify(const std::string& signature, const std::string& publicKey, std::string& out) = 0;
};

}  // namespace Cryptography
}  // namespace Security
}  // namespace System
