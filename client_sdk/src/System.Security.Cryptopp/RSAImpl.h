#pragma once

#include <cryptopp/osrng.h>

#include "System.Security.Cryptopp/IRSA.h"

namespace System {
namespace Security {
namespace Cryptography {
namespace Cryptopp {

// RSA with PEM keys (X.509 public, PKCS #8 private): PKCS #1 v1.5
// encryption and PSS-R (SHA-256) signatures with message recovery, both
// over data cut into pieces that fit one block of the key; blocks travel
// concatenated as Base64 text with line feeds.
// One thread at a time: the generator is not shared.
class RSAImpl : public IRSA {
 public:
  RSAImpl();

  Runtime::IError encrypt(const std::string& data, const std::string& key, const std::string& iv,
                          std::string& out) override;
  Runtime::IError encrypt(const std::string& data, const std::string& key, std::string& out) override;
  Runtime::IError encrypt(const std::string& data, std::string& out) override;

  Runtime::IError generateKeyPair(int32_t keySize, const std::string& format, const std::string& seed,
                                  std::string& publicKey, std::string& privateKey) override;
  Runtime::IError sign(const std::string& data, const std::string& privateKey, std::string& out) override;
  Runtime::IError verify(const std::string& signature, const std::string& publicKey, std::string& out) override;

  Runtime::IError decrypt(const std::string& data, const std::string& key, const std::string& iv,
                          std::string& out) override;
  Runtime::IError decrypt(const std::string& data, const std::string& key, std::string& out) override;
  Runtime::IError decrypt(const std::string& data, std::string& out) override;

 private:
  CryptoPP::AutoSeededRandomPool rng_;
};

}  // namespace Cryptopp
}  // namespace Cryptography
}  // namespace Security
}  // namespace System
