// One open database connection for scripts: runs SQL text, keys the file,
// reports row identifiers.
#pragma once

#include <sqlite3.h>

#include <string>

#include "sqlite/StatementCache.h"
#include "engine/asset.h"

namespace sqlite {

class DB : public engine::om::asset<DB> {
 public:
  explicit DB(sqlite3* handle);
  ~DB() override;
  static const engine::om::passport_t& passport();

  // A Recordset on the first row of the last statement when it yields rows,
  // else [result code, changes]; the integer 1 when a parameter cannot be
  // bound. Parameters bind to a text of one statement only: with several,
  // the text is refused before anything runs.
  engine::value exec(engine::value sql, engine::value params);
  // exec for the script shim: the SQL, a NUL and the parameters packed as
  // one text (src/PackedParams.h); [code, changes] answered as -1 - (code *
  // 2^32 + changes).
  engine::value execPacked(engine::value request);
  engine::value execWithCallback(engine::value options);
  // 0, or the library's code when the connection stays open (5 while a
  // recordset of it is open).
  engine::value close();
  engine::value lastRowId();
  engine::value password(engine::value key);

  engine::value busy() const { return SQLITE_BUSY; }
  engine::value done() const { return SQLITE_DONE; }
  engine::value row() const { return SQLITE_ROW; }
  engine::value schema() const { return SQLITE_SCHEMA; }

 private:
  // What running a text gave: a statement on its row, a refused binding, or
  // the last statement's result code and the connection's changes.
  struct Outcome {
    sqlite3_stmt* rows;
    bool bindFailed;
    int code;
    int changes;
  };
  Outcome run(const std::string& text, const engine::value& params);

  sqlite3* db_;
  StatementCache cache_;
};

// A 64-bit integer as scripts get it: an integer when it fits 32 bits, else
// an exact number (a float, exact up to 2^53).
engine::value integerValue(sqlite3_int64 n);

}  // namespace sqlite
