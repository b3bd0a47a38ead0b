/*
 * AES-128-CBC encryption and decryption of strings through Crypto++ pipelines. Only the overloads
 * that take both key and iv do work; the others return code -1 at once. Encryption appends Base64
 * text with line feeds to out. Decryption decodes the Base64 first, then deciphers, strips the
 * padding and appends to out. Crypto++ exceptions become code -1 with the library's message.
 */
#include "System.Security.Cryptopp/AESImpl.h"

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include "System.Security.Cryptopp/Base64Text.h"
#include "System.Security.Cryptopp/ByteString.h"

namespace System {
namespace Security {
namespace Cryptography {
namespace Cryptopp {

using Runtime::IError;

namespace {

// DEFAULT_KEYLENGTH is 16, so only the first 16 bytes of the key are used, and a 32-byte key still
// gives AES-128.
constexpr size_t kKeyLength = CryptoPP::AES::DEFAULT_KEYLENGTH;  // AES-128
constexpr size_t kIvLength = CryptoPP::AES::BLOCKSIZE;

// The cipher reads a fixed 16 bytes from each string, so shorter ones are
// refused instead of being read past their end.
IError checkKeyAndIv(const std::string& key, const std::string& iv) {
  if (key.size() < kKeyLength) return IError(-1, "key shorter than 16 bytes");
  if (iv.size() < kIvLength) return IError(-1, "iv shorter than 16 bytes");
  return IError(0, "");
}

}  // namespace

IError AESImpl::encrypt(const std::string& data, const std::string& key, const std::string& iv, std::string& out) {
  IError checked = checkKeyAndIv(key, iv);
  if (checked.code != 0) return checked;
  try {
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cipher(bytesOf(key), kKeyLength, bytesOf(iv));
    std::string ciphertext;
    // With pumpAll true the whole pipeline runs at once. The filter adds PKCS #7 padding, so 16
    // bytes of data give 32 bytes of ciphertext.
    CryptoPP::StringSource(data, true,
                           new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(ciphertext)));
    // out is appended to, not replaced.
    appendBase64Lines(ciphertext, out);
  } catch (const CryptoPP::Exception& e) {
    return IError(-1, e.what());
  }
  return IError(0, "");
}

IError AESImpl::encrypt(const std::string&, const std::string&, std::string&) { return IError(-1, "not set key iv"); }

IError AESImpl::encrypt(const std::string&, std::string&) { return IError(-1, "not set key, key iv"); }

IError AESImpl::decrypt(const std::string& data, const std::string& key, const std::string& iv, std::string& out) {
  IError checked = checkKeyAndIv(key, iv);
  if (checked.code != 0) return checked;
  try {
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cipher(bytesOf(key), kKeyLength, bytesOf(iv));
    // Bad padding after deciphering throws from the filter and is caught below; out may already
    // hold some output by then.
    CryptoPP::StringSource(
        data, true,
        new CryptoPP::Base64Decoder(new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(out))));
  } catch (const CryptoPP::Exception& e) {
    return IError(-1, e.what());
  }
  return IError(0, "");
}

IError AESImpl::decrypt(const std::string&, const std::string&, std::string&) { return IError(-1, "not set key iv"); }

IError AESImpl::decrypt(const std::string&, std::string&) { return IError(-1, "not set key and key iv"); }

}  // namespace Cryptopp
}  // namespace Cryptography
}  // namespace Security
}  // namespace System
