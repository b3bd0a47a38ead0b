/*
 * Computes the parts of the request signature: the canonical text to sign, its Base64 HMAC-SHA1
 * under the access key, and the GMT date the text contains. The day and month names come from
 * fixed tables, so the locale cannot change them.
 */
#include "System.Net.MQ/RequestSignature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "System.Security.Cryptopp/Base64Text.h"

namespace mq {
namespace http {
namespace sdk {

std::string textToSign(const std::string& method, const std::string& contentType, const std::string& date,
                       const std::map<std::string, std::string>& mqHeaders, const std::string& resource) {
  std::map<std::string, std::string> lower;  // byte order of the lower-case names
  for (const auto& [name, value] : mqHeaders) {
    std::string n = name;
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Names that differ only in case collapse into one entry, and the one later in the byte order
    // of the original names wins, e.g. "x-a" over "X-A".
    lower[n] = value;
  }
  std::string text = method + "\n\n" + contentType + "\n" + date + "\n";
  for (const auto& [name, value] : lower) text += name + ":" + value + "\n";
  return text + resource;
}

std::string signature(const std::string& key, const std::string& textToSign) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // length receives the digest size, 20 bytes for SHA-1, which becomes 28 Base64 characters.
  HMAC(EVP_sha1(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(textToSign.data()),
       textToSign.size(), mac, &length);
  return System::Security::Cryptography::Cryptopp::toBase64Line(
      std::string(reinterpret_cast<const char*>(mac), length));
}

std::string httpDate(long long secondsSince1970) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm tm{};
  // gmtime_r writes into the local tm rather than into shared static storage.
  gmtime_r(&t, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

}  // namespace sdk
}  // namespace http
}  // namespace mq
