/*
 * Binds one script object to one cipher, fixed when the object is made. create checks the symbol,
 * and the constructor builds the matching AES, RSA or Base64 implementation. encrypt and decrypt
 * share transform, which checks the argument shape for that kind. The rsa methods reach the RSA
 * interface through rsa(), which refuses every other kind. Once freeResources has dropped the
 * cipher, each method throws.
 */
#include "security/Security.h"

#include "System.Security.Cryptopp/AESImpl.h"
#include "System.Security.Cryptopp/Base64Impl.h"
#include "System.Security.Cryptopp/RSAImpl.h"
#include "script-symbol/ScriptSymbol.h"
#include "security/ResultText.h"

using namespace System::Security::Cryptography;
using security::bytesOf;
using security::resultOf;

namespace {

constexpr const char* kInvalidInstance = "invalid instance";

// Only a code of -1 counts as failure; with any other code the output is returned.
void failOn(const System::Runtime::IError& e) {
  if (e.code == -1) throw engine::script_error(e.message);
}

}  // namespace

Security::Security(engine::value type, Kind kind) : type_(std::move(type)), kind_(kind) {
  switch (kind_) {
    case Kind::AES:
      impl_ = std::make_unique<Cryptopp::AESImpl>();
      break;
    case Kind::RSA:
      impl_ = std::make_unique<Cryptopp::RSAImpl>();
      break;
    case Kind::BASE64:
      impl_ = std::make_unique<Cryptopp::Base64Impl>();
      break;
  }
}

const engine::om::passport_t& Security::passport() {
  static const engine::om::passport_t p =
      runtime::scriptObjectPassport(engine::om::passport_builder<Security>("Security")
                                        .method("encrypt", &Security::encrypt)
                                        .method("decrypt", &Security::decrypt)
                                        .method("rsaGenkey", &Security::rsaGenkey)
                                        .method("rsaSignature", &Security::rsaSignature)
                                        .method("rsaRecover", &Security::rsaRecover));
  return p;
}

engine::value Security::create(const engine::value* argv) {
  const engine::value& type = argv[0];
  if (!type.is_symbol()) throw engine::script_error("type is not symbol.");
  // The symbol is compared with the three names in turn. The first match builds the object and
  // keeps the symbol as its type; no match falls through to the throw.
  for (auto [text, kind] : {std::pair{"AES", Kind::AES}, {"RSA", Kind::RSA}, {"BASE64", Kind::BASE64}})
    if (script_symbol::is(type, text)) return engine::value::make_asset(new Security(type, kind));
  throw engine::script_error("not support cryptography type.");
}

engine::value Security::transform(const engine::value& argument, bool encrypting) {
  if (!impl_) throw engine::script_error(kInvalidInstance);
  std::string out;
  // One lambda serves both directions: it passes the inputs and the shared output string to the
  // implementation's encrypt or decrypt.
  auto run = [&](auto&&... inputs) {
    return encrypting ? impl_->encrypt(inputs..., out) : impl_->decrypt(inputs..., out);
  };
  switch (kind_) {
    case Kind::AES:
      // AES needs an array of exactly three items and RSA an array of exactly two. Each item is
      // read as bytes, and a value that is neither bytes nor a string becomes empty.
      if (!argument.is_array() || argument.length() != 3) throw engine::script_error("argc not equal 3");
      failOn(run(bytesOf(argument.get_item(size_t(0))), bytesOf(argument.get_item(1)), bytesOf(argument.get_item(2))));
      break;
    case Kind::RSA:
      if (!argument.is_array() || argument.length() != 2) throw engine::script_error("argc not equal 2");
      failOn(run(bytesOf(argument.get_item(size_t(0))), bytesOf(argument.get_item(1))));
      break;
    case Kind::BASE64:
      // Base64 takes the argument itself rather than an array.
      run(bytesOf(argument));
      break;
  }
  return resultOf(out);
}

engine::value Security::encrypt(engine::value argument) { return transform(argument, true); }
engine::value Security::decrypt(engine::value argument) { return transform(argument, false); }

void Security::freeResources() { impl_.reset(); }

IRSA& Security::rsa() {
  if (!impl_ || kind_ != Kind::RSA) throw engine::script_error(kInvalidInstance);
  // The static_cast depends on the kind check above, since only the RSA kind builds an RSAImpl.
  return static_cast<IRSA&>(*impl_);
}

engine::value Security::rsaGenkey(engine::value argument) {
  IRSA& impl = rsa();
  // Item 0 is the key size; items 1 and 2 are passed as their text form.
  const engine::value size = argument.get_item(size_t(0));
  // An integer is used as it is, a boolean as 0 or 1, and anything else as 0, so true gives 1.
  const int bits = size.is_int() ? size.get_int() : size.is_bool() ? int(size.get_bool()) : 0;
  std::string publicKey, privateKey;
  failOn(impl.generateKeyPair(bits, security::narrowTextOf(argument.get_item(1)),
                              security::narrowTextOf(argument.get_item(2)), publicKey, privateKey));
  return engine::value::make_map({{script_symbol::of("public_key"), resultOf(publicKey)},
                                  {script_symbol::of("private_key"), resultOf(privateKey)}});
}

engine::value Security::rsaSignature(engine::value argument) {
  IRSA& impl = rsa();
  std::string out;
  failOn(impl.sign(bytesOf(argument.get_item(size_t(0))), bytesOf(argument.get_item(1)), out));
  return resultOf(out);
}

engine::value Security::rsaRecover(engine::value argument) {
  IRSA& impl = rsa();
  std::string out;
  failOn(impl.verify(bytesOf(argument.get_item(size_t(0))), bytesOf(argument.get_item(1)), out));
  // The recovered output is never made a symbol: it comes back as a string, or as bytes when it is
  // not strict UTF-8.
  return resultOf(out, /*asSymbol=*/false);
}
