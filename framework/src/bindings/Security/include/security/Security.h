// The script object for AES, RSA and Base64, over the client library's
// cryptography. Made by "Security_create" with #AES, #RSA or #BASE64.
#pragma once

#include <memory>

#include "System.Security.Cryptopp/IRSA.h"
#include "engine/asset.h"
#include "runtime/ScriptObject.h"

class Security : public engine::om::asset<Security>, public runtime::ScriptObject {
 public:
  static const engine::om::passport_t& passport();
  // Throws engine::script_error for a type that is not a known symbol.
  static engine::value create(const engine::value* argv);

  engine::value encrypt(engine::value argument);
  engine::value decrypt(engine::value argument);
  engine::value rsaGenkey(engine::value argument);
  engine::value rsaSignature(engine::value argument);
  engine::value rsaRecover(engine::value argument);

 private:
  void freeResources() override;  // drops the cipher
  enum class Kind { AES, RSA, BASE64 };
  Security(engine::value type, Kind kind);
  engine::value transform(const engine::value& argument, bool encrypting);
  System::Security::Cryptography::IRSA& rsa();

  const engine::value type_;
  const Kind kind_;
  std::unique_ptr<System::Security::Cryptography::ICryptography> impl_;
};
