// Splits a URL into scheme, user information, host, port, path, query and
// fragment, the way RFC 3986's appendix B expression and the authority
// expression
//   ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?
//   (?:([^@:]*)(?::([^@]*))?@)?(\[[^\]]*\]|[^\[:]*)(?::(\d*))?
// would with ECMAScript full matches. It is written by hand because the
// standard library's regex engine recurses per character and overflows the
// stack on long URLs; this one runs in linear time.
#pragma once

#include <cstdint>
#include <string>

namespace System::Net::Http {

class UrlParts {
 public:
  explicit UrlParts(const std::string& url) { parse(url); }

  bool isValid() const { return valid; }

  std::string scheme;
  std::string user;
  std::string password;
  std::string host;  // an IPv6 literal keeps its brackets
  int32_t port = 0;  // 0 when the URL names none
  std::string path;
  std::string query;     // without the "?"
  std::string fragment;  // without the "#"
  bool valid = false;

 private:
  void parse(const std::string& url);
};

}  // namespace System::Net::Http
