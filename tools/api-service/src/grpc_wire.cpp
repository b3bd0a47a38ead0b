/*
 * Encodes the pieces of the gRPC wire form: percent-escaping of status text, parsing of the
 * grpc-timeout header, and the 5-byte prefix in front of each message.
 */
#include "grpc_wire.h"

#include <cstdint>

namespace api_service {

std::string percent_encode(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // '%' is escaped too, so a decoder cannot mistake a literal percent sign for an escape.
    if (c >= 0x20 && c <= 0x7e && c != '%') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

namespace {

// Eight digits of hours (the longest value) overflow nanoseconds; a century
// is as good as no deadline.
template <class Duration>
std::chrono::nanoseconds capped(Duration d) {
  // The value has at most 8 digits, and 99,999,999 hours would overflow nanoseconds, so any longer
  // timeout becomes a century.
  constexpr std::chrono::hours kLongest(24 * 365 * 100);
  return d >= kLongest ? std::chrono::nanoseconds(kLongest) : std::chrono::nanoseconds(d);
}

}  // namespace

std::optional<std::chrono::nanoseconds> parse_grpc_timeout(std::string_view v) {
  // The value needs one to eight digits plus a unit letter.
  if (v.size() < 2 || v.size() > 9) return std::nullopt;
  int64_t n = 0;
  for (char c : v.substr(0, v.size() - 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  using namespace std::chrono;
  switch (v.back()) {
    case 'H': return capped(hours(n));
    case 'M': return capped(minutes(n));
    case 'S': return capped(seconds(n));
    case 'm': return capped(milliseconds(n));
    case 'u': return capped(microseconds(n));
    // Nanoseconds need no cap, because eight digits always fit.
    case 'n': return nanoseconds(n);
    default: return std::nullopt;
  }
}

std::string frame_message(std::string_view payload, bool compressed) {
  std::string out;
  out.reserve(payload.size() + 5);
  // The length is stored as 32 bits, most significant byte first.
  uint32_t n = uint32_t(payload.size());
  out += char(compressed ? 1 : 0);
  out += char(n >> 24);
  out += char(n >> 16);
  out += char(n >> 8);
  out += char(n);
  out.append(payload.data(), payload.size());
  return out;
}

}  // namespace api_service
