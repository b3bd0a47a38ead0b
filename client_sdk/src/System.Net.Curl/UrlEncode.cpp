/*
 * Percent-encodes single bytes and joins a field map into a query string, with buildQueryString
 * running urlEncode over each name and value.
 */
#include "UrlEncode.h"

namespace System::Net::Http {

std::string urlEncode(const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble, then low: a space (0x20) becomes "%20" and byte 0xE9 becomes "%e9".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string buildQueryString(const std::string& prefix, const std::unordered_map<std::string, std::string>& fields) {
  if (fields.empty()) return prefix;
  std::string out = prefix + "?";
  bool first = true;
  // Pairs follow the unordered map's iteration order, which is unspecified.
  for (const auto& [name, value] : fields) {
    if (!first) out += '&';
    first = false;
    out += urlEncode(name);
    if (!value.empty()) out += "=" + urlEncode(value);
  }
  return out;
}

}  // namespace System::Net::Http
