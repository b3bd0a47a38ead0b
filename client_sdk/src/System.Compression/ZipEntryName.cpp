/*
 * Screens zip entry names before extraction and folds accepted ones to one canonical path. The
 * refusal check splits at both '/' and '\\', while the path folding splits at '/' only. NULs are
 * shown escaped in the refusal messages.
 */
#include "System.Compression/ZipEntryName.h"

namespace System {
namespace Compression {

namespace {
bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

std::string printableEntryName(const std::string& name) {
  std::string shown;
  for (char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return shown;
}

std::string pathOfEntryName(const std::string& name) {
  std::string path;
  for (size_t start = 0; start < name.size();) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const size_t length = end - start;
    // Empty parts (from "//" or a trailing "/") and "." parts add nothing; e.g. "d/./a/" yields
    // "d", skips ".", adds "a" to give "d/a", and the final empty part ends the loop.
    if (length > 0 && name.compare(start, length, ".") != 0) {
      if (!path.empty()) path += '/';
      path.append(name, start, length);
    }
    start = end + 1;
  }
  return path;
}

std::string refusalOfEntryName(const std::string& name) {
  if (name.empty()) return "empty entry name";
  // The system would cut the path at the NUL and write another file.
  if (name.find('\0') != std::string::npos) return "entry name holds a NUL: " + printableEntryName(name);
  if (isSeparator(name[0]) || (name.size() >= 2 && isLetter(name[0]) && name[1] == ':'))
    return "absolute entry name: " + name;
  size_t start = 0;
  // Running until start passes size checks the last part even when it is empty; e.g. "a\..\x"
  // splits into "a", "..", "x" and is refused at "..".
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
