// The script object that opens keyed (SQLCipher) database files.
#pragma once

#include "sciter/asset.h"

namespace sqlite {

class SQLite : public sciter::om::asset<SQLite> {
 public:
  static const sciter::om::passport_t& passport();
  static sciter::value create(const sciter::value* argv);

  // A new DB for an existing file; undefined when the file is missing or
  // cannot be opened. Never creates a file.
  sciter::value open(sciter::value path);
  sciter::value version() const;
};

}  // namespace sqlite
