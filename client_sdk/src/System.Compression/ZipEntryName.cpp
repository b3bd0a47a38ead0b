#include "System.Compression/ZipEntryName.h"

namespace System {
namespace Compression {

namespace {
bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

std::string refusalOfEntryName(const std::string& name) {
  if (name.empty()) return "empty entry name";
  if (isSeparator(name[0]) || (name.size() >= 2 && isLetter(name[0]) && name[1] == ':'))
    return "absolute entry name: " + name;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    if (name.compare(start, end - start, "..") == 0) return "entry name leaves the target folder: " + name;
    start = end + 1;
  }
  return "";
}

}  // namespace Compression
}  // namespace System
