#include "RowBatch.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "SqlCipher.h"
#include "sqlite/DB.h"

namespace sqlite {

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF): only those join the shared text unchanged.
bool validUtf8(const unsigned char* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t more;
    unsigned min;
    unsigned cp;
    if ((c & 0xE0) == 0xC0) more = 1, min = 0x80, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) more = 2, min = 0x800, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) more = 3, min = 0x10000, cp = c & 0x07;
    else return false;
    if (n - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

// Appends the shortest text that reads back as exactly d.
void appendNumber(std::string& out, double d) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  out.append(buffer, result.ptr);
}

// Integers in their decimal digits: much quicker to write than the shortest
// double form, and the engine reads them as the same number (the nearest
// double, beyond 2^53).
void appendInteger(std::string& out, sqlite3_int64 i) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, i);
  out.append(buffer, result.ptr);
}

}  // namespace

sciter::value readRows(sqlite3_stmt* statement, int maxRows, size_t maxBytes, bool* ended) {
  const auto& lib = sqlcipher();
  const int columns = lib.sqlite3_column_count(statement);
  std::string cells = "[";
  std::string texts;
  bool textSeen = false;
  sciter::value others = sciter::value::make_array();
  int standIns = 0;
  size_t bytes = 0;
  int rows = 0;
  const auto other = [&](sciter::value v) {
    cells += "{}";
    others.append(std::move(v));
    ++standIns;
  };
  *ended = false;
  while (rows < maxRows && bytes <= maxBytes) {
    for (int c = 0; c < columns; ++c) {
      if (rows > 0 || c > 0) cells.push_back(',');
      switch (lib.sqlite3_column_type(statement, c)) {
        case SQLITE_INTEGER:
          appendInteger(cells, lib.sqlite3_column_int64(statement, c));
          break;
        case SQLITE_FLOAT: {
          const double d = lib.sqlite3_column_double(statement, c);
          if (std::isfinite(d))
            appendNumber(cells, d);
          else
            other(sciter::value(d));
          break;
        }
        case SQLITE_TEXT: {
          const auto* text = reinterpret_cast<const char*>(lib.sqlite3_column_text(statement, c));
          const size_t n = size_t(lib.sqlite3_column_bytes(statement, c));
          bytes += n;
          if (text && std::memchr(text, 0, n) == nullptr && validUtf8(reinterpret_cast<const unsigned char*>(text), n)) {
            cells += "\"\"";
            if (textSeen) texts.push_back('\0');
            texts.append(text, n);
            textSeen = true;
          } else
            other(sciter::value(std::string(text ? text : "", n)));
          break;
        }
        case SQLITE_BLOB: {
          const size_t n = size_t(lib.sqlite3_column_bytes(statement, c));
          bytes += n;
          other(sciter::value::make_bytes(lib.sqlite3_column_blob(statement, c), n));
          break;
        }
        case SQLITE_NULL:
          cells += "null";
          break;
        default:
          cells += "{\"unknown\":1}";
          ++standIns;
      }
    }
    ++rows;
    if (lib.sqlite3_step(statement) != SQLITE_ROW) {
      *ended = true;
      break;
    }
  }
  cells.push_back(']');
  return sciter::value::make_array(
      {sciter::value(rows), sciter::value(*ended), sciter::value(std::move(cells)), sciter::value(std::move(texts)),
       std::move(others), standIns});
}

}  // namespace sqlite
