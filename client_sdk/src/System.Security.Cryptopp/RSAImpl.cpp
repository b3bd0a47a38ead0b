#include "System.Security.Cryptopp/RSAImpl.h"

#include <cryptopp/filters.h>
#include <cryptopp/pssr.h>
#include <cryptopp/randpool.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <mutex>

#include "System.Security.Cryptopp/Base64Text.h"
#include "System.Security.Cryptopp/ByteString.h"
#include "System.Security.Cryptopp/PemArmour.h"

namespace System {
namespace Security {
namespace Cryptography {
namespace Cryptopp {

using Runtime::IError;

namespace {

using Encryptor = CryptoPP::RSAES<CryptoPP::PKCS1v15>::Encryptor;
using Decryptor = CryptoPP::RSAES<CryptoPP::PKCS1v15>::Decryptor;
using Signer = CryptoPP::RSASS<CryptoPP::PSSR, CryptoPP::SHA256>::Signer;
using Verifier = CryptoPP::RSASS<CryptoPP::PSSR, CryptoPP::SHA256>::Verifier;

constexpr CryptoPP::word32 kPublicExponent = 17;

template <typename Key>
void readDer(const std::string& base64, Key& key) {
  const std::string der = fromBase64(base64);
  CryptoPP::StringSource source(der, true);
  key.BERDecode(source);
}

// Reads a PEM public or private key into one private-key object; a public
// key fills in only modulus and exponent, so it can encrypt but every
// private operation with it fails in the library. False: not a PEM key.
bool readPemKey(const std::string& pem, CryptoPP::InvertibleRSAFunction& key) {
  if (isPemPublicKey(pem)) {
    CryptoPP::RSAFunction publicKey;
    readDer(stripPemArmour(PemKind::Public, pem), publicKey);
    key.SetModulus(publicKey.GetModulus());
    key.SetPublicExponent(publicKey.GetPublicExponent());
    return true;
  }
  if (isPemPrivateKey(pem)) {
    readDer(stripPemArmour(PemKind::Private, pem), key);
    return true;
  }
  return false;
}

template <typename Key>
std::string derOf(const Key& key) {
  std::string der;
  CryptoPP::StringSink sink(der);
  key.DEREncode(sink);
  return der;
}

// Crypto++ builds its padding schemes lazily and publishes them through bare
// fences, which ThreadSanitizer cannot follow; building them once under
// call_once gives every later use, on any thread, an order it can see.
void buildPaddingSchemesOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    CryptoPP::Singleton<CryptoPP::PKCS1v15::EncryptionMessageEncodingMethod>().Ref();
    CryptoPP::Singleton<CryptoPP::PSSR::SignatureMessageEncodingMethod>().Ref();
  });
}

// Piece and block lengths come from the key; a key too small for even one
// byte still steps by one so the library, not an endless loop, rejects it.
size_t stepOf(size_t length) { return std::max<size_t>(length, 1); }

void replaceByBase64Lines(std::string& out) {
  if (!out.empty()) out = toBase64Lines(out);
}

}  // namespace

RSAImpl::RSAImpl() { buildPaddingSchemesOnce(); }

IError RSAImpl::encrypt(const std::string&, const std::string&, const std::string&, std::string&) {
  return IError::Failure();
}

IError RSAImpl::encrypt(const std::string& data, const std::string& key, std::string& out) {
  try {
    CryptoPP::InvertibleRSAFunction material;
    if (!readPemKey(key, material)) return IError(-1, "key format error");
    Encryptor encryptor(static_cast<const CryptoPP::RSAFunction&>(material));
    out.clear();
    const size_t piece = stepOf(encryptor.FixedMaxPlaintextLength());
    CryptoPP::SecByteBlock block(encryptor.FixedCiphertextLength());
    for (size_t pos = 0; pos < data.size(); pos += piece) {
      encryptor.Encrypt(rng_, bytesOf(data) + pos, std::min(piece, data.size() - pos), block);
      appendBytes(out, block.data(), block.size());
    }
    replaceByBase64Lines(out);
  } catch (const CryptoPP::Exception& e) {
    return IError(-1, e.what());
  }
  return IError(0, "");
}

IError RSAImpl::encrypt(const std::string&, std::string&) { return IError(-1, "not set key, key iv"); }

IError RSAImpl::decrypt(const std::string&, const std::string&, const std::string&, std::string&) {
  return IError::Failure();
}

IError RSAImpl::decrypt(const std::string& data, const std::string& key, std::string& out) {
  try {
    CryptoPP::InvertibleRSAFunction material;
    if (!readPemKey(key, material)) return IError(-1, "key format error");
    Decryptor decryptor(material);
    const std::string ciphertext = fromBase64(data);
    out.clear();
    const size_t blockLength = stepOf(decryptor.FixedCiphertextLength());
    for (size_t pos = 0; pos < ciphertext.size(); pos += blockLength) {
      CryptoPP::StringSource(ciphertext.substr(pos, blockLength), true,
                             new CryptoPP::PK_DecryptorFilter(rng_, decryptor, new CryptoPP::StringSink(out)));
    }
  } catch (const CryptoPP::Exception& e) {
    return IError(-1, e.what());
  }
  return IError(0, "");
}

IError RSAImpl::decrypt(const std::string&, std::string&) { return IError(-1, "not set key"); }

IError RSAImpl::generateKeyPair(int32_t keySize, const std::string& /*format*/, const std::string& seed,
                                std::string& publicKey, std::string& privateKey) {
  std::string seedBytes = seed;
  if (seedBytes.empty()) {
    seedBytes.resize(1024);
    rng_.GenerateBlock(reinterpret_cast<CryptoPP::byte*>(&seedBytes[0]), seedBytes.size());
  }
  // The pool also mixes in the time whenever it produces output, so equal
  // seeds still give different keys.
  CryptoPP::RandomPool pool;
  pool.IncorporateEntropy(bytesOf(seedBytes), seedBytes.size());

  CryptoPP::InvertibleRSAFunction key;
  try {
    // The library reads the size as a signed int again, so negative sizes
    // are refused as too small rather than taken as huge.
    key.Initialize(pool, static_cast<unsigned int>(keySize), kPublicExponent);
  } catch (const CryptoPP::Exception& e) {
    return IError(-1, e.what());
  }
  privateKey = addPemArmour(PemKind::Private, toBase64Lines(derOf(key)));
  publicKey = addPemArmour(PemKind::Public, toBase64Lines(derOf(CryptoPP::RSAFunction(key))));
  return IError(0, "");
}

IError RSAImpl::sign(const std::string& data, const std::string& privateKey, std::string& out) {
  try {
    CryptoPP::InvertibleRSAFunction key;
    readDer(stripPemArmour(PemKind::Private, privateKey), key);
    Signer signer(key);
    const size_t piece = stepOf(signer.MaxRecoverableLength());
    CryptoPP::SecByteBlock signature(signer.MaxSignatureLength());
    for (size_t pos = 0; pos < data.size(); pos += piece) {
      const size_t length = signer.SignMessageWithRecovery(rng_, bytesOf(data) + pos,
                                                           std::min(piece, data.size() - pos), nullptr, 0, signature);
      appendBytes(out, signature.data(), length);
    }
    replaceByBase64Lines(out);
  } catch (const CryptoPP::Exception& e) {
    return IError(-1, e.what());
  }
  return IError(0, "");
}

IError RSAImpl::verify(const std::string& signature, const std::string& publicKey, std::string& out) {
  try {
    CryptoPP::RSAFunction key;
    readDer(stripPemArmour(PemKind::Public, publicKey), key);
    Verifier verifier(key);
    const std::string signatures = fromBase64(signature);
    const size_t blockLength = stepOf(verifier.SignatureLength());
    for (size_t pos = 0; pos < signatures.size(); pos += blockLength) {
      const size_t length = std::min(blockLength, signatures.size() - pos);
      CryptoPP::SecByteBlock recovered(verifier.MaxRecoverableLengthFromSignatureLength(length));
      const CryptoPP::DecodingResult result =
          verifier.RecoverMessage(recovered, nullptr, 0, bytesOf(signatures) + pos, length);
      if (!result.isValidCoding) return IError(-1, "Invalid Signature");
      appendBytes(out, recovered.data(), result.messageLength);
    }
  } catch (const CryptoPP::Exception& e) {
    return IError(-1, e.what());
  }
  return IError(0, "");
}

}  // namespace Cryptopp
}  // namespace Cryptography
}  // namespace Security
}  // namespace System
