/*
 * Converts records between raw bytes and the Base64 text kept in the queue file. Encoding goes
 * through the Base64Text helper. Decoding is done by hand: it tolerates whitespace and missing
 * padding, and refuses any other character.
 */
#include "record-queue/RecordText.h"

#include <cstdint>

#include "System.Security.Cryptopp/Base64Text.h"

namespace record_queue {

namespace Base64 = System::Security::Cryptography::Cryptopp;

namespace {

// Standard Base64 alphabet; anything else, "=" included, gives -1.
int digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::string recordText(const std::string& bytes) { return Base64::toBase64Line(bytes); }

std::optional<std::string> recordBytes(const std::string& text) {
  std::string data;
  data.reserve(text.size());
  for (char c : text)
    if (!isSpace(c)) data += c;
  // the forgiving form: up to two "=" close a text of whole quads
  if (data.size() % 4 == 0) {
    // Padding is stripped only when the length is a multiple of 4; an "=" anywhere else then fails
    // digit().
    for (int n = 0; n < 2 && !data.empty() && data.back() == '='; ++n) data.pop_back();
  }
  // A lone leftover digit carries 6 bits, less than a byte, so it is refused; leftovers of 2 or 3
  // digits give 1 or 2 bytes.
  if (data.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(data.size() * 3 / 4);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : data) {
    const int d = digit(c);
    if (d < 0) return std::nullopt;
    // At most 13 bits are ever pending, so bits shifted out of the 32-bit buffer were already
    // emitted.
    buffer = buffer << 6 | uint32_t(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((buffer >> bits) & 0xff);
    }
  }
  // Empty output counts as failure, so an empty or padding-only entry is never a record.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace record_queue
