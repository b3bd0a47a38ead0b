/*
 * Maps a URL's file extension to the MIME type sent with its answer by a linear search of a fixed
 * table. The query and fragment are cut off first, and case is ignored.
 */
#include "content_type.h"

#include <cctype>

namespace {

struct TypeByExtension {
  const char* extension;
  const char* type;
};

constexpr TypeByExtension kTypes[] = {
    {"htm", "text/html; charset=utf-8"}, {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript"},           {"mjs", "text/javascript"},
    {"css", "text/css"},                 {"json", "application/json"},
    {"txt", "text/plain; charset=utf-8"}, {"xml", "application/xml"},
    {"svg", "image/svg+xml"},            {"png", "image/png"},
    {"jpg", "image/jpeg"},               {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},                {"webp", "image/webp"},
    {"ico", "image/x-icon"},             {"bmp", "image/bmp"},
    {"woff", "font/woff"},               {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},                 {"otf", "font/otf"},
    {"mp3", "audio/mpeg"},               {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},                {"mp4", "video/mp4"},
    {"proto", "text/plain; charset=utf-8"},
};

}  // namespace

std::string contentTypeOf(const std::string& url) {
  // For example "a/b.JS?v=2" becomes "a/b.JS"; without '?' or '#', find_first_of gives npos and
  // the whole URL stays.
  std::string path = url.substr(0, url.find_first_of("?#"));
  path.erase(path.find_last_not_of(' ') + 1);  // database paths may end in spaces
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name, as in "v1.2/readme", which therefore has
  // no extension.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string extension = path.substr(dot + 1);
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A name that ends in a dot gives an empty extension, which matches no entry.
    for (const auto& t : kTypes)
      if (extension == t.extension) return t.type;
  }
  return "application/octet-stream";
}
