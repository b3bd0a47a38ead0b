/*
 * Converts script values into byte strings for the cryptography calls, and converts their output
 * back into script values. Output that passes the strict UTF-8 check becomes text or a symbol; any
 * other output becomes a byte value.
 */
#include "security/ResultText.h"

#include <cstring>

#include "script-symbol/ScriptSymbol.h"

namespace security {

namespace {

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool isUtf8Text(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    // A NUL byte fails the check, so any output that holds one comes back as bytes.
    if (c == 0) return false;
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and all of its continuation bytes must lie inside the string, so a sequence
    // cut off at the end fails.
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // This is the smallest code point for each length, so an overlong form fails: C0 80 decodes to
    // 0, which is below 0x80.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string bytesOf(const engine::value& v) {
  if (v.is_bytes()) return std::string(v.bytes().begin(), v.bytes().end());
  // A string is copied only up to its first NUL character.
  if (v.is_string()) return std::string(v.str().c_str());
  return "";
}

std::string narrowTextOf(const engine::value& v) { return std::string(v.to_string().c_str()); }

engine::value resultOf(const std::string& bytes, bool asSymbol) {
  if (!isUtf8Text(bytes)) return engine::value::make_bytes(bytes.data(), bytes.size());
  return asSymbol ? script_symbol::of(bytes) : engine::value(bytes);
}

}  // namespace security
