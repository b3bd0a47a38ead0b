/*
 * Thin Crypto++ wrappers for Base64 text. Each call builds a source-to-sink pipeline that runs at
 * once. StringSink appends, so the append variants add to existing text, and the others start from
 * an empty string.
 */
#include "System.Security.Cryptopp/Base64Text.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

namespace System {
namespace Security {
namespace Cryptography {
namespace Cryptopp {

namespace {
constexpr int kLineLength = 72;
}

void appendBase64Lines(const std::string& bytes, std::string& out) {
  // The true argument turns on line breaks, which come after every kLineLength output characters.
  CryptoPP::StringSource(bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), true, kLineLength));
}

std::string toBase64Lines(const std::string& bytes) {
  std::string text;
  appendBase64Lines(bytes, text);
  return text;
}

std::string toBase64Line(const std::string& bytes) {
  std::string text;
  CryptoPP::StringSource(bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  return text;
}

void appendBase64Decoded(const std::string& text, std::string& out) {
  CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
}

std::string fromBase64(const std::string& text) {
  std::string bytes;
  appendBase64Decoded(text, bytes);
  return bytes;
}

}  // namespace Cryptopp
}  // namespace Cryptography
}  // namespace Security
}  // namespace System
