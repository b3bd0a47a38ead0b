// The script object that opens keyed (SQLCipher) database files.
#pragma once

#include "engine/asset.h"

namespace sqlite {

class SQLite : public engine::om::asset<SQLite> {
 public:
  static const engine::om::passport_t& passport();
  static engine::value create(const engine::value* argv);

  // A new DB for an existing file; undefined when the file is missing or
  // cannot be opened. Never creates a file.
  engine::value open(engine::value path);
  engine::value version() const;
};

}  // namespace sqlite
