// The statement of a query positioned on a row, read field by field.
// Scripts index it by column number or (case-sensitive) name and iterate
// the current row's fields: see the shim in Recordset.cpp, which reads the
// rows ahead in batches (rows()) and serves the page from them.
#pragma once

#include <sqlite3.h>

#include "engine/asset.h"

namespace sqlite {

class Recordset : public engine::om::asset<Recordset> {
 public:
  // Takes over a statement that has just stepped onto its first row.
  explicit Recordset(sqlite3_stmt* statement) : stmt_(statement) {}
  ~Recordset() override;
  static const engine::om::passport_t& passport();

  engine::value next();
  engine::value name(engine::value index, engine::value kind);
  engine::value isValid() const;
  engine::value close();
  engine::value length() const;

  // The field at a column index; the engine's void value (undefined) out of
  // range or once closed.
  engine::value field(int index) const;
  // Item access: an integer reads that column, a string the first column of
  // exactly that name; anything else, or a name no column has, is undefined.
  engine::value item(engine::value key) const;

  // For the script shim: the current row and up to maxRows - 1 rows after
  // it (src/RowBatch.h), their cells written into the typed array member
  // "cells" of the object `sink` (the page keeps one array per recordset
  // and reads it in place), answering [row count, ended, texts, others]
  // and, when withNames is true, the column names. The statement is left
  // on the first row not handed over, which the next next() makes current
  // without stepping; once the rows have ended, the next next() closes.
  engine::value rows(engine::value maxRows, engine::value withNames, engine::value sink);

 private:
  void requireOpen() const;
  bool onRow() const { return stmt_ && !ended_; }
  sqlite3_stmt* stmt_;
  bool ended_ = false;    // read to its end by rows(), still open
  bool handedOn_ = false; // the statement's row has not been current yet
};

}  // namespace sqlite
