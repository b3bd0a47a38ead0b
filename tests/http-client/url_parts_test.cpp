// The URL splitter: the cases that matter, a cross-check against the two
// regular expressions it stands for, and a 1 MiB URL.
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "System.Net.Curl/UrlParts.h"

using System::Net::Http::UrlParts;

namespace {

const char kUriPattern[] = "^(([^:\\/?#]+):)?(//([^\\/?#]*))?([^?#]*)(\\?([^#]*))?(#(.*))?";
const char kAuthorityPattern[] = "(?:([^@:]*)(?::([^@]*))?@)?(\\[[^\\]]*\\]|[^\\[:]*)(?::(\\d*))?";

// What the two expressions give, for short texts only (the regex engine
// recurses per character).
UrlParts byRegex(const std::string& url) {
  // byRegex returns this object on any mismatch, so its invalid result has the same describe()
  // text as the splitter's invalid result.
  UrlParts parts("#\n");  // invalid, every field empty
  static const std::regex uri(kUriPattern, std::regex::ECMAScript);
  static const std::regex authority(kAuthorityPattern, std::regex::ECMAScript);
  std::smatch m, a;
  if (!std::regex_match(url, m, uri)) return parts;
  std::string auth = m[4].str();
  if (!std::regex_match(auth, a, authority)) return parts;
  if (a[4].length() > 0) {
    long long n = 0;
    for (char c : a[4].str()) {
      // The value is checked after each digit, so the long long never overflows. For example,
      // "99999999999" passes 2147483647 at its tenth digit and returns invalid.
      n = n * 10 + (c - '0');
      if (n > 2147483647LL) return parts;
    }
    parts.port = int32_t(n);
  }
  parts.scheme = m[2];
  parts.path = m[5];
  parts.query = m[7];
  parts.fragment = m[9];
  parts.user = a[1];
  parts.password = a[2];
  parts.host = a[3];
  parts.valid = true;
  return parts;
}

// All fields are joined into one string, so a failed EXPECT_EQ shows every differing field at
// once.
std::string describe(const UrlParts& p) {
  return std::string(p.valid ? "valid" : "invalid") + " scheme=" + p.scheme + " user=" + p.user +
         " password=" + p.password + " host=" + p.host + " port=" + std::to_string(p.port) + " path=" + p.path +
         " query=" + p.query + " fragment=" + p.fragment;
}

}  // namespace

TEST(UrlParts, Cases) {
  struct Case {
    std::string url;
    std::string expected;
  } cases[] = {
      {"https://u:p@host.example:8443/a/b?x=1&y=2#frag",
       "valid scheme=https user=u password=p host=host.example port=8443 path=/a/b query=x=1&y=2 fragment=frag"},
      {"/only/a/path", "valid scheme= user= password= host= port=0 path=/only/a/path query= fragment="},
      {"mailto:someone", "valid scheme=mailto user= password= host= port=0 path=someone query= fragment="},
      {"http://host:/p", "valid scheme=http user= password= host=host port=0 path=/p query= fragment="},
      {"http://host:80a/p", "invalid scheme= user= password= host= port=0 path= query= fragment="},
      {"http://a:b:c/p", "invalid scheme= user= password= host= port=0 path= query= fragment="},
      {"http://host:99999999999/p", "invalid scheme= user= password= host= port=0 path= query= fragment="},
      {"http://host:2147483647/", "valid scheme=http user= password= host=host port=2147483647 path=/ query= fragment="},
      {"http://[::1]:8080/x", "valid scheme=http user= password= host=[::1] port=8080 path=/x query= fragment="},
      {"http://u@h@x/p", "valid scheme=http user=u password= host=h@x port=0 path=/p query= fragment="},
      {"http://h/p#a\nb", "invalid scheme= user= password= host= port=0 path= query= fragment="},
      {"http://h/p?a\nb", "valid scheme=http user= password= host=h port=0 path=/p query=a\nb fragment="},
      {"", "valid scheme= user= password= host= port=0 path= query= fragment="},
  };
  for (auto& c : cases) {
    UrlParts p(c.url);
    EXPECT_EQ(describe(p), c.expected) << c.url;
    // isValid() must agree with the valid field in every case.
    EXPECT_EQ(p.isValid(), p.valid);
  }
}

TEST(UrlParts, AgreesWithTheRegularExpressionsOnGeneratedUrls) {
  const std::string alphabet = ":/?#@[]1a.\n";
  // The fixed seed makes the 20000 generated URLs the same on each run.
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string url;
    // Lengths of 0 to 13 characters keep the recursive regex engine shallow. The alphabet holds
    // every delimiter plus a newline.
    int len = int(rng() % 14);
    for (int j = 0; j < len; ++j) url += alphabet[rng() % alphabet.size()];
    // One URL in three gets a scheme and "//", so the authority part (user, host, port) is
    // reached.
    if (rng() % 3 == 0) url = "http://" + url;
    ASSERT_EQ(describe(UrlParts(url)), describe(byRegex(url))) << '"' << url << '"';
  }
}

TEST(UrlParts, AMebibyteUrlReturns) {
  std::string url = "http://host/" + std::string(1 << 20, 'a') + "?q#f";
  UrlParts p(url);
  EXPECT_TRUE(p.isValid());
  // The path is the 1 MiB of 'a' plus its leading '/', which is 1048577 characters. The regex is
  // not used here because it recurses per character.
  EXPECT_EQ(p.path.size(), (1u << 20) + 1);
  std::string hostOnly = "http://" + std::string(1 << 20, 'h');
  EXPECT_TRUE(UrlParts(hostOnly).isValid());
}
