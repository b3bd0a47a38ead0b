/*
 * Fills one batch of rows for the page. readRows reads the statement's current row before each
 * step and writes each cell's double into the caller's cells array, collecting kind bytes,
 * NUL-joined texts and others. The kind bytes are copied in after all the doubles. validUtf8
 * decides whether a text may join the joined texts or must travel as a separate other value.
 */
#include "RowBatch.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "SqlCipher.h"

namespace sqlite {

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF): only those join the shared text unchanged.
bool validUtf8(const unsigned char* s, size_t n) {
  // ASCII bytes pass one at a time. A lead byte sets how many continuation bytes follow and the
  // smallest code point that length may encode, so C0 80 (code point 0, below 0x80) fails as
  // overlong.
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
    // Fewer than `more` bytes remain after the lead: E2 82 at the very end gives n - i = 2 and
    // more = 2, so it fails.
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

}  // namespace

RowBatch readRows(sqlite3_stmt* statement, int maxRows, size_t maxBytes, uint8_t* cells, size_t capacity) {
  const auto& lib = sqlcipher();
  const size_t columns = size_t(std::max(0, lib.sqlite3_column_count(statement)));
  const size_t rowBytes = columns * kCellBytes;
  if (rowBytes > capacity) throw engine::script_error("the cells array cannot hold a row");
  // Caps rows to what the array holds: 3 columns take 27 bytes a row, so a capacity of 270 allows
  // 10 rows.
  if (rowBytes > 0) maxRows = int(std::min(size_t(std::max(maxRows, 1)), capacity / rowBytes));
  RowBatch batch;
  std::vector<uint8_t> kinds;
  kinds.reserve(size_t(maxRows) * columns);
  // Kept as doubles because each index is written as a cell's double.
  double textCount = 0;
  double otherCount = 0;
  size_t bytes = 0;
  const auto cell = [&](CellKind kind, double number) {
    // kinds.size() counts the cells written so far, so cell n's double sits at byte n * 8.
    std::memcpy(cells + kinds.size() * sizeof(double), &number, sizeof number);
    kinds.push_back(uint8_t(kind));
  };
  const auto other = [&](engine::value v) {
    cell(CellKind::other, otherCount++);
    batch.others.append(std::move(v));
  };
  // The byte limit is checked before each row, so the last row's texts and blobs may carry the
  // batch past maxBytes.
  while (batch.rows < maxRows && bytes <= maxBytes) {
    for (size_t c = 0; c < columns; ++c) {
      const int i = int(c);
      switch (lib.sqlite3_column_type(statement, i)) {
        case SQLITE_INTEGER:
          cell(CellKind::number, double(lib.sqlite3_column_int64(statement, i)));
          break;
        case SQLITE_FLOAT:
          cell(CellKind::number, lib.sqlite3_column_double(statement, i));
          break;
        case SQLITE_TEXT: {
          const auto* text = reinterpret_cast<const char*>(lib.sqlite3_column_text(statement, i));
          const size_t n = size_t(lib.sqlite3_column_bytes(statement, i));
          bytes += n;
          if (text && std::memchr(text, 0, n) == nullptr && validUtf8(reinterpret_cast<const unsigned char*>(text), n)) {
            // A separator goes before every text but the first, so splitting on NUL gives each
            // text at its index.
            if (textCount > 0) batch.texts.push_back('\0');
            batch.texts.append(text, n);
            cell(CellKind::text, textCount++);
          } else
            other(engine::value(std::string(text ? text : "", n)));
          break;
        }
        case SQLITE_BLOB: {
          const size_t n = size_t(lib.sqlite3_column_bytes(statement, i));
          bytes += n;
          other(engine::value::make_bytes(lib.sqlite3_column_blob(statement, i), n));
          break;
        }
        case SQLITE_NULL:
          cell(CellKind::null, 0);
          break;
        default:
          cell(CellKind::unknown, 0);
      }
    }
    ++batch.rows;
    // A result other than a row (the end or a failed step) ends the batch after the row just read.
    if (lib.sqlite3_step(statement) != SQLITE_ROW) {
      batch.ended = true;
      break;
    }
  }
  // The kind bytes follow all the doubles, starting at cells * 8.
  if (!kinds.empty()) std::memcpy(cells + kinds.size() * sizeof(double), kinds.data(), kinds.size());
  return batch;
}

}  // namespace sqlite
