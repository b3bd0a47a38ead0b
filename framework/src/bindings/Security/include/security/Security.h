// The script object for AES, RSA and Base64, over the client library's
// cryptography. Made by "Security_create" with #AES, #RSA or #BASE64.
#pragma once

#include <memory>

#include "System.Security.Cryptopp/IRSA.h"
#include "sciter/asset.h"

class Security : public sciter::om::asset<Security> {
 public:
  static const sciter::om::passport_t& passport();
  // Throws sciter::script_error for a type that is not a known symbol.
  static sciter::value create(const sciter::value* argv);

  sciter::value encrypt(sciter::value argument);
  sciter::value decrypt(sciter::value argument);
  sciter::value destroy();
  sciter::value rsaGenkey(sciter::value argument);
  sciter::value rsaSignature(sciter::value argument);
  sciter::value rsaRecover(sciter::value argument);

 private:
  enum class Kind { AES, RSA, BASE64 };
  Security(sciter::value type, Kind kind);
  sciter::value transform(const sciter::value& argument, bool encrypting);
  System::Security::Cryptography::IRSA& rsa();

  const sciter::value type_;
  const Kind kind_;
  std::unique_ptr<System::Security::Cryptography::ICryptography> impl_;
};
