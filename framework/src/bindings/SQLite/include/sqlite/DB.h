// One open database connection for scripts: runs SQL text, keys the file,
// reports row identifiers.
#pragma once

#include <sqlite3.h>

#include "sciter/asset.h"

namespace sqlite {

class DB : public sciter::om::asset<DB> {
 public:
  explicit DB(sqlite3* handle) : db_(handle) {}
  ~DB() override;
  static const sciter::om::passport_t& passport();

  // A Recordset on the first row of the last statement when it yields rows,
  // else [result code, changes]; the integer 1 when a parameter cannot be
  // bound. Parameters bind to a text of one statement only: with several,
  // the text is refused before anything runs.
  sciter::value exec(sciter::value sql, sciter::value params);
  sciter::value execWithCallback(sciter::value options);
  // 0, or the library's code when the connection stays open (5 while a
  // recordset of it is open).
  sciter::value close();
  sciter::value lastRowId();
  sciter::value password(sciter::value key);

  sciter::value busy() const { return SQLITE_BUSY; }
  sciter::value done() const { return SQLITE_DONE; }
  sciter::value row() const { return SQLITE_ROW; }
  sciter::value schema() const { return SQLITE_SCHEMA; }

 private:
  sqlite3* db_;
};

// A 64-bit integer as scripts get it: an integer when it fits 32 bits, else
// an exact number (a float, exact up to 2^53).
sciter::value integerValue(sqlite3_int64 n);

}  // namespace sqlite
