// One open database connection for scripts: runs SQL text, keys the file,
// reports row identifiers.
#pragma once

#include <sqlite3.h>

#include <string>

#include "sqlite/StatementCache.h"
#include "sciter/asset.h"

namespace sqlite {

class DB : public sciter::om::asset<DB> {
 public:
  explicit DB(sqlite3* handle);
  ~DB() override;
  static const sciter::om::passport_t& passport();

  // A Recordset on the first row of the last statement when it yields rows,
  // else [result code, changes]; the integer 1 when a parameter cannot be
  // bound. Parameters bind to a text of one statement only: with several,
  // the text is refused before anything runs.
  sciter::value exec(sciter::value sql, sciter::value params);
  // exec for the script shim: the SQL, a NUL and the parameters packed as
  // one text (src/PackedParams.h); [code, changes] answered as -1 - (code *
  // 2^32 + changes).
  sciter::value execPacked(sciter::value request);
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
  // What running a text gave: a statement on its row, a refused binding, or
  // the last statement's result code and the connection's changes.
  struct Outcome {
    sqlite3_stmt* rows;
    bool bindFailed;
    int code;
    int changes;
  };
  Outcome run(const std::string& text, const sciter::value& params);

  sqlite3* db_;
  StatementCache cache_;
};

// A 64-bit integer as scripts get it: an integer when it fits 32 bits, else
// an exact number (a float, exact up to 2^53).
sciter::value integerValue(sqlite3_int64 n);

}  // namespace sqlite
