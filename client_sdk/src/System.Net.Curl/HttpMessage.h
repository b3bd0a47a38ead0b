// A header block and its case-insensitive header map: request header holders
// (the method travels under "HttpMethod") and the headers of a response.
#pragma once

#include <map>
#include <string>

namespace System::Net::Http {

class HttpMessage {
 public:
  // Orders names byte by byte after ASCII lower-casing, so "Content-Type" and
  // "content-type" are one key.
  struct HeaderLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using HeaderMap = std::map<std::string, std::string, HeaderLess>;

  HttpMessage() = default;
  explicit HttpMessage(std::string text) : text_(std::move(text)) {}

  // The first value set for a name (in any letter case) is kept.
  void setHeader(const std::string& name, const std::string& value);
  // "" when absent.
  std::string header(const std::string& name) const;
  HeaderMap headers() const { return headers_; }
  const std::string& text() const { return text_; }

  // Every "name: value" line of the block (status lines and blank lines are
  // skipped); across redirects the first response's value of a name wins.
  static HttpMessage parseHeaderBlock(const std::string& block);

 private:
  std::string text_;
  HeaderMap headers_;
};

}  // namespace System::Net::Http
