// Rows of a query handed to the page script in one crossing of the bridge:
// reading a row field by field would cost a crossing per field, many times
// what the library needs to produce it. The Recordset's script shim takes the
// batch apart and serves the page's reads from it.
#pragma once

#include <sqlite3.h>

#include <cstddef>

#include "sciter/value.h"

namespace sqlite {

// Reads the statement's current row and the rows after it, up to maxRows
// rows or about maxBytes of texts and blobs, stepping past them. Answers
// [row count, ended, cells, texts, others, stand-ins]:
// - cells is the JSON text of an array of every cell, row after row:
//   integers in their digits, other numbers in their shortest exact form,
//   and nulls, which the engine parses far faster than it makes numbers
//   out of texts or typed arrays;
// - a text cell is "" there, its text the next part of texts (the texts
//   joined with NUL; the engine's JSON parser would make each text an atom);
// - a cell neither can carry (a blob, a text holding NUL or invalid UTF-8,
//   an infinite float) is the stand-in {} and its value the next of
//   others, converted on its own as field() does; a storage type the
//   library should not have is {"unknown":1}, and reading it fails.
//   stand-ins counts both kinds, so that the shim looks for them only when
//   there are some.
// Afterwards the statement is on the first row not read (ended false) or
// has ended (its end, or a failed step, which ends the rows as next() does).
sciter::value readRows(sqlite3_stmt* statement, int maxRows, size_t maxBytes, bool* ended);

}  // namespace sqlite
