// The HTTP model: case-insensitive first-wins headers, the header-block
// parser, percent-encoding and query strings, the three bodies.
#include <gtest/gtest.h>

#include "System.Net.Curl/BinaryHttpBody.h"
#include "System.Net.Curl/FormHttpBody.h"
#include "System.Net.Curl/HttpMessage.h"
#include "System.Net.Curl/HttpResponse.h"
#include "System.Net.Curl/RawHttpBody.h"
#include "System.Net.Curl/UrlEncode.h"

using namespace System::Net::Http;

// Each header is stored under the first spelling given, and a later name that differs only in case
// is dropped. Iteration follows the case-insensitive order, so "x-A" comes before "X-b".
TEST(HttpMessage, NamesIgnoreLetterCaseAndTheFirstValueWins) {
  HttpMessage m;
  m.setHeader("Accept", "text/html");
  m.setHeader("accept", "application/json");
  m.setHeader("X-b", "2");
  m.setHeader("x-A", "1");
  EXPECT_EQ(m.headers().size(), 3u);
  EXPECT_EQ(m.header("ACCEPT"), "text/html");
  EXPECT_EQ(m.header("missing"), "");
  std::vector<std::string> order;
  for (auto& [k, v] : m.headers()) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"Accept", "x-A", "X-b"}));
  // A prefix sorts before the longer name.
  EXPECT_TRUE(HttpMessage::HeaderLess()("X-A", "x-ab"));
  EXPECT_FALSE(HttpMessage::HeaderLess()("x-ab", "X-A"));
}

TEST(HttpMessage, HeaderBlockOfARedirectKeepsTheFirstResponsesValues) {
  // The block holds a redirect followed by the final answer. text() keeps the block verbatim, and
  // the 302's values win over later ones. Values lose their spaces and tabs, a line without a
  // colon is skipped, and a trailing header without a final CRLF is still read. That gives five
  // names: Location, X-A, Empty, "Name " and Tail.
  const std::string block =
      "HTTP/1.1 302 Found\r\nLocation: /next\r\nX-A: 1\r\n\r\n"
      "HTTP/1.1 200 OK\r\nX-A: 2\r\nEmpty:\r\nName :\t spaced value \t\r\nno colon line\r\n\r\nTail: last";
  HttpMessage m = HttpMessage::parseHeaderBlock(block);
  EXPECT_EQ(m.text(), block);
  EXPECT_EQ(m.header("location"), "/next");
  EXPECT_EQ(m.header("X-A"), "1");
  EXPECT_TRUE(m.headers().count("Empty"));
  EXPECT_EQ(m.header("Empty"), "");
  // The name is not trimmed: the space before the colon stays.
  EXPECT_EQ(m.header("Name "), "spaced value");
  EXPECT_FALSE(m.headers().count("Name"));
  EXPECT_EQ(m.header("Tail"), "last");
  EXPECT_EQ(m.headers().size(), 5u);
}

// Letters, digits and "-._~" pass unchanged. Every other byte, including zero and bytes above
// 0x7f, becomes "%" plus two lowercase hex digits, so "/" gives "%2f".
TEST(UrlEncode, KeepsUnreservedBytesAndWritesLowerCaseHex) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a ~/", "a%20~%2f"},
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {std::string("\xe4\0\xff+&=", 6), "%e4%00%ff%2b%26%3d"},
  };
  for (auto& c : cases) EXPECT_EQ(urlEncode(c.in), c.out) << c.in;
}

TEST(UrlEncode, QueryStrings) {
  // With no parameters, the base comes back unchanged. A parameter with an empty value is written
  // as the bare name. The order of several pairs is not fixed, so both orders are accepted.
  EXPECT_EQ(buildQueryString("", {}), "");
  EXPECT_EQ(buildQueryString("http://h/p", {}), "http://h/p");
  EXPECT_EQ(buildQueryString("", {{"flag", ""}}), "?flag");
  EXPECT_EQ(buildQueryString("http://h/p", {{"b", "x y"}}), "http://h/p?b=x%20y");
  std::string two = buildQueryString("u", {{"a", "1"}, {"b", "x y"}});
  EXPECT_TRUE(two == "u?a=1&b=x%20y" || two == "u?b=x%20y&a=1") << two;
}

TEST(HttpBodies, KindsBuffersAndFirstWinsFields) {
  // For an empty binary body, getBuffer without a data pointer reports false; with one it succeeds
  // and sets the size to 0. kind() is 0 for binary, 1 for form and 2 for raw.
  BinaryHttpBody empty;
  const char* data = "unchanged";
  size_t size = 99;
  EXPECT_FALSE(empty.getBuffer(nullptr, &size));
  ASSERT_TRUE(empty.getBuffer(&data, &size));
  EXPECT_EQ(size, 0u);
  empty.setData(nullptr, 0);
  EXPECT_EQ(empty.kind(), 0);

  BinaryHttpBody bytes;
  bytes.setData("a\0b", 3);
  ASSERT_TRUE(bytes.getBuffer(&data, &size));
  EXPECT_EQ(std::string(data, size), std::string("a\0b", 3));
  EXPECT_EQ(bytes.toString(), std::string("a\0b", 3));

  FormHttpBody form;
  form.addField("name", "first");
  form.addField("name", "second");
  form.addField("other", "x");
  auto parts = form.buildForm();
  ASSERT_EQ(parts.size(), 2u);
  for (auto& [n, v] : parts)
    if (n == "name") EXPECT_EQ(v, "first");
  EXPECT_EQ(form.kind(), 1);
  // A form body has no single buffer, and its toString gives "".
  EXPECT_FALSE(form.getBuffer(&data, &size));
  EXPECT_EQ(form.toString(), "");

  RawHttpBody raw;
  raw.setText("{\"a\":1}");
  EXPECT_EQ(raw.kind(), 2);
  EXPECT_EQ(raw.toString(), "{\"a\":1}");
  data = nullptr;
  // A raw body exposes its text only through toString. getBuffer fails and leaves the pointer
  // untouched.
  EXPECT_FALSE(raw.getBuffer(&data, &size));
  EXPECT_EQ(data, nullptr);
}

TEST(HttpResponse, FromAnErrorAlone) {
  // From an error alone, the status equals the error code, and the body and header map stay empty.
  HttpResponse r(HttpError(-1, "invalid url"));
  EXPECT_EQ(r.status(), -1);
  EXPECT_EQ(r.error().code, -1);
  EXPECT_EQ(r.error().message, "invalid url");
  EXPECT_EQ(r.body(), "");
  EXPECT_TRUE(r.message().headers().empty());
}
