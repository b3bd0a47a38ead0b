#include "SqlCipher.h"
#include "sqlite/SQLite.h"

#include <sqlite3.h>

#include <string>

#include "sqlite/DB.h"

namespace sqlite {

const sciter::om::passport_t& SQLite::passport() {
  static const sciter::om::passport_t p =
      sciter::om::passport_builder<SQLite>("SQLite").method("open", &SQLite::open).property("version", &SQLite::version).build();
  return p;
}

sciter::value SQLite::create(const sciter::value*) { return sciter::value::make_asset(new SQLite()); }

sciter::value SQLite::version() const { return sciter::value("3.28.0"); }

sciter::value SQLite::open(sciter::value path) {
  std::string file = path.to_string();
  if (file.empty()) return sciter::value();
  // The library takes "" and ":memory:" (and "file:" names where URIs are
  // on) for throw-away databases; a relative path is always a file here.
  if (file.front() != '/') file.insert(0, "./");
  // Opening without SQLITE_OPEN_CREATE is both the existence test and the
  // open, so a file removed in between is never created again.
  sqlite3* db = nullptr;
  const int rc = sqlcipher().sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    sqlcipher().sqlite3_close_v2(db);
    return sciter::value();
  }
  return sciter::value::make_asset(new DB(db));
}

}  // namespace sqlite
