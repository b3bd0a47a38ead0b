/*
 * Parses raw header blocks into a case-insensitive map: parseHeaderBlock splits the block into
 * lines and passes each name and value to setHeader, whose first-wins emplace and the HeaderLess
 * folding decide which of repeated names survives.
 */
#include "HttpMessage.h"

namespace System::Net::Http {

namespace {

unsigned char lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool isTrimmedAtStart(char c) { return c == ' ' || c == '\t'; }
// The end trim also drops CR, because lines are split on LF alone and "Host: a\r\n" leaves the
// line "Host: a\r".
bool isTrimmedAtEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool HttpMessage::HeaderLess::operator()(const std::string& a, const std::string& b) const {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = lowerAscii(static_cast<unsigned char>(a[i]));
    unsigned char y = lowerAscii(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  // With equal folded prefixes the shorter name sorts first, so "Accept" precedes
  // "Accept-Encoding".
  return a.size() < b.size();
}

void HttpMessage::setHeader(const std::string& name, const std::string& value) { headers_.emplace(name, value); }

std::string HttpMessage::header(const std::string& name) const {
  auto it = headers_.find(name);
  return it == headers_.end() ? std::string() : it->second;
}

HttpMessage HttpMessage::parseHeaderBlock(const std::string& block) {
  HttpMessage message(block);
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find('\n', start);
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(start, end - start);
    start = end + 1;
    size_t colon = line.find(':');
    // Status lines and blank lines hold no colon; the name before the colon is kept untrimmed.
    if (colon == std::string::npos) continue;
    size_t first = colon + 1;
    while (first < line.size() && isTrimmedAtStart(line[first])) ++first;
    size_t last = line.size();
    while (last > first && isTrimmedAtEnd(line[last - 1])) --last;
    message.setHeader(line.substr(0, colon), line.substr(first, last - first));
  }
  return message;
}

}  // namespace System::Net::Http
