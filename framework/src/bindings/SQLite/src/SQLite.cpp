#include "SqlCipher.h"
#include "sqlite/SQLite.h"

#include <sqlite3.h>

#include <string>

#include "sqlite/DB.h"

namespace sqlite {

const engine::om::passport_t& SQLite::passport() {
  static const engine::om::passport_t p =
      engine::om::passport_builder<SQLite>("SQLite").method("open", &SQLite::open).property("version", &SQLite::version).build();
  return p;
}

engine::value SQLite::create(const engine::value*) { return engine::value::make_asset(new SQLite()); }

engine::value SQLite::version() const { return engine::value("3.28.0"); }

engine::value SQLite::open(engine::value path) {
  std::string file = path.to_string();
  if (file.empty()) return engine::value();
  // The library takes "" and ":memory:" (and "file:" names where URIs are
  // on) for throw-away databases; a relative path is always a file here.
  if (file.front() != '/') file.insert(0, "./");
  // Opening without SQLITE_OPEN_CREATE is both the existence test and the
  // open, so a file removed in between is never created again.
  sqlite3* db = nullptr;
  const int rc = sqlcipher().sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    sqlcipher().sqlite3_close_v2(db);
    return engine::value();
  }
  return engine::value::make_asset(new DB(db));
}

}  // namespace sqlite
