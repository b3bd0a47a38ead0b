/*
 * Splits a URL in one pass: the fragment is cut at the first "#", then scheme, "//" authority,
 * path and query are taken from the rest, and the authority goes through matchAuthority. Fields
 * are written only after every check passes, so a rejected URL keeps its defaults with valid
 * false.
 */
#include "UrlParts.h"

#include <cstring>
#include <limits>

namespace System::Net::Http {

namespace {

struct Authority {
  std::string user, password, host, portDigits;
};

// An empty tail also counts as digits, so "host:" is accepted with no port digits.
bool allDigits(const std::string& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Host and optional ":digits" filling the whole text.
bool matchHostPort(const std::string& r, Authority& out) {
  size_t hostEnd = std::string::npos;
  // A bracketed host must be followed by nothing or by ":" and digits; otherwise the plain-host
  // rule below is tried.
  if (!r.empty() && r[0] == '[') {
    size_t close = r.find(']');
    if (close != std::string::npos) {
      size_t rest = close + 1;
      if (rest == r.size() || (r[rest] == ':' && allDigits(r, rest + 1))) hostEnd = rest;
    }
  }
  if (hostEnd == std::string::npos) {
    // A plain host stops at the first "[" or ":", and a "[" there fails because only ":" may
    // follow.
    size_t stop = r.find_first_of("[:");
    size_t rest = stop == std::string::npos ? r.size() : stop;
    if (rest == r.size() || (r[rest] == ':' && allDigits(r, rest + 1))) hostEnd = rest;
  }
  if (hostEnd == std::string::npos) return false;
  out.host = r.substr(0, hostEnd);
  out.portDigits = hostEnd < r.size() ? r.substr(hostEnd + 1) : std::string();
  return true;
}

// User information ends at the first "@"; when the rest is no host and port,
// the whole text is tried as host and port instead.
bool matchAuthority(const std::string& a, Authority& out) {
  size_t at = a.find('@');
  if (at != std::string::npos) {
    Authority withUser;
    size_t colon = a.find(':');
    // A colon after the "@", or none at all (npos), leaves the whole user text as user with no
    // password.
    if (colon < at) {
      withUser.user = a.substr(0, colon);
      withUser.password = a.substr(colon + 1, at - colon - 1);
    } else {
      withUser.user = a.substr(0, at);
    }
    if (matchHostPort(a.substr(at + 1), withUser)) {
      out = withUser;
      return true;
    }
  }
  // Also reached when the text after "@" failed; then the whole text, "@" included, must match as
  // host and port.
  out = Authority();
  return matchHostPort(a, out);
}

}  // namespace

void UrlParts::parse(const std::string& url) {
  // Nothing before the first "#" can take a "#", so the fragment is what
  // follows it; "." of the fragment group matches no line end.
  size_t hash = url.find('#');
  if (hash != std::string::npos && url.find_first_of("\r\n", hash + 1) != std::string::npos) return;
  std::string head = hash == std::string::npos ? url : url.substr(0, hash);

  size_t pos = 0;
  std::string schemeText;
  size_t colon = head.find(':');
  // A scheme needs non-empty text before a colon that comes ahead of any "/" or "?": in "a/b:c"
  // the colon belongs to the path.
  if (colon != std::string::npos && colon > 0 && head.find_first_of("/?", 0) > colon) {
    schemeText = head.substr(0, colon);
    pos = colon + 1;
  }
  std::string authorityText;
  if (head.compare(pos, 2, "//") == 0) {
    size_t end = head.find_first_of("/?", pos + 2);
    if (end == std::string::npos) end = head.size();
    authorityText = head.substr(pos + 2, end - pos - 2);
    pos = end;
  }
  size_t question = head.find('?', pos);
  std::string pathText = head.substr(pos, question == std::string::npos ? std::string::npos : question - pos);
  std::string queryText = question == std::string::npos ? std::string() : head.substr(question + 1);

  Authority authority;
  if (!matchAuthority(authorityText, authority)) return;
  int32_t portNumber = 0;
  if (!authority.portDigits.empty()) {
    int64_t n = 0;
    for (char c : authority.portDigits) {
      n = n * 10 + (c - '0');
      // Checked per digit, so a long digit string stops before the 64-bit sum can overflow; a port
      // above the int32 maximum rejects the URL.
      if (n > std::numeric_limits<int32_t>::max()) return;
    }
    portNumber = static_cast<int32_t>(n);
  }
  scheme = schemeText;
  path = pathText;
  query = queryText;
  fragment = hash == std::string::npos ? std::string() : url.substr(hash + 1);
  user = authority.user;
  password = authority.password;
  host = authority.host;
  port = portNumber;
  valid = true;
}

}  // namespace System::Net::Http
