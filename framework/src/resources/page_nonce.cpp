/*
 * Makes a 32-digit hexadecimal nonce from getrandom and writes it into every placeholder of a
 * page, one nonce per call.
 */
#include "page_nonce.h"

#include <sys/random.h>

#include <stdexcept>

std::string freshNonce() {
  uint8_t bits[16];
  size_t got = 0;
  // getrandom may return fewer bytes than asked, so it is called until all 16 have arrived. A
  // failure throws rather than serving a guessable value.
  while (got < sizeof bits) {
    const ssize_t n = getrandom(bits + got, sizeof bits - got, 0);
    if (n < 0) throw std::runtime_error("no random bytes for a page nonce");
    got += size_t(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bits) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::vector<uint8_t> withFreshNonce(const std::vector<uint8_t>& page) {
  const std::string placeholder = kNoncePlaceholder;
  const std::string text(page.begin(), page.end());
  // A page without the placeholder is returned unchanged and draws no random bytes.
  if (text.find(placeholder) == std::string::npos) return page;
  const std::string nonce = freshNonce();
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
    out.append(text, from, at - from);
    out += nonce;
  }
  out.append(text, from, std::string::npos);
  return std::vector<uint8_t>(out.begin(), out.end());
}
