// Rows of a query handed to the page script in one crossing of the bridge:
// reading a row field by field would cost a crossing per field, many times
// what the library needs to produce it. The Recordset's script shim reads
// the page's fields straight out of the batch, making a field's value only
// when the page reads it.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/value.h"

namespace sqlite {

// What a cell of a batch is (its kind byte).
enum class CellKind : uint8_t {
  number = 0,   // its double is the value
  text = 1,     // its double is its index among the texts
  null = 2,
  other = 3,    // its double is its index among the others
  unknown = 4,  // a storage type the library should not have: reading it fails
};

// Bytes a batch of rows x columns cells takes: a double and a kind byte each.
constexpr size_t kCellBytes = sizeof(double) + sizeof(CellKind);

struct RowBatch {
  int rows = 0;
  bool ended = false;
  std::string texts;   // the text cells' texts, joined with NUL
  engine::value others = engine::value::make_array();
};

// Reads the statement's current row and the rows after it, up to maxRows
// rows, as many as `cells` (capacity bytes) holds, or about maxBytes of
// texts and blobs, stepping past them. The cells go into `cells`: one
// double per cell, row after row (an integer as its nearest double, so
// exact up to 2^53; floats as they are, -0 and infinities included), then
// one CellKind byte per cell. The page reads the doubles through a
// Float64Array over its own copy: no number is written as text or parsed,
// and no allocation is made per cell. Texts that are well-formed UTF-8
// without NUL are joined; the rest (blobs, texts holding NUL or invalid
// UTF-8) are others, converted one by one as Recordset::field does.
// Afterwards the statement is on the first row not read (ended false) or
// has ended (its end, or a failed step, which ends the rows as next() does).
// Throws engine::script_error when `cells` cannot hold one row.
RowBatch readRows(sqlite3_stmt* statement, int maxRows, size_t maxBytes, uint8_t* cells, size_t capacity);

}  // namespace sqlite
