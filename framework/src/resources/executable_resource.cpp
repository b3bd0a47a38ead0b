/*
 * Parses the rest of a "res:" URL into a resource name and type. It drops the optional "res:" and
 * "//" prefixes and splits the name at its last dot; the lookup that follows always finds nothing.
 */
#include "executable_resource.h"

#include <cctype>

namespace {

constexpr size_t kMaxNameLength = 259;

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool equalsIgnoringCase(const std::string& a, const char* b) {
  const std::string other(b);
  if (a.size() != other.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(other[i])))
      return false;
  return true;
}

// Characters, not bytes: continuation bytes of UTF-8 are not counted.
size_t characterCount(const std::string& utf8) {
  size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character, so "é" (two bytes) counts once.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::optional<ExecutableResourceName> executableResourceName(const std::string& rest) {
  if (rest.empty()) return std::nullopt;
  std::string name = rest;
  if (startsWith(name, "res:")) name.erase(0, 4);
  if (startsWith(name, "//")) name.erase(0, 2);
  if (characterCount(name) > kMaxNameLength) return std::nullopt;

  ExecutableResourceName resource;
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  // With no dot, substr(0, npos) keeps the whole name.
  resource.name = name.substr(0, dot);
  // So "page", "a.HTM" and "a.html" get the HTML type, while "icon.png" keeps the name "icon" and
  // the type name "png".
  if (dot == std::string::npos || equalsIgnoringCase(extension, "HTML") || equalsIgnoringCase(extension, "HTM"))
    resource.typeId = ExecutableResourceName::kHtmlType;
  else
    resource.typeName = extension;
  return resource;
}

std::optional<std::vector<uint8_t>> findExecutableResource(const ExecutableResourceName&) { return std::nullopt; }
