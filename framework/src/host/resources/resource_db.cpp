/*
 * Looks up resource bytes by path in the SQLCipher database "res". shared() opens it read-only
 * once per process, and each read prepares one query and finalizes it. A failed open leaves db_
 * null, so every read then answers false.
 */
#include "resource_db.h"

#include <sqlite3.h>

#include <iostream>

#include "res_key.h"

ResourceDb::ResourceDb(const std::string& file, const std::optional<std::string>& key) {
  // Without a key the file is not even opened, so db_ stays null.
  if (!key) return;
  // Read-only: the client never changes its resources, and a missing "res"
  // stays missing instead of turning into an empty database file.
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK ||
      sqlite3_key(db_, key->data(), static_cast<int>(key->size())) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, so that handle is closed here
    // before db_ is cleared.
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

ResourceDb::~ResourceDb() { sqlite3_close(db_); }

bool ResourceDb::read(const std::string& path, const Consumer& consumer) const {
  if (db_ == nullptr) return false;
  const size_t first = path.find_first_not_of(' ');
  // Only spaces are stripped, not tabs: " a.png " becomes "a.png", and an all-space path becomes
  // empty.
  const std::string trimmed = first == std::string::npos ? std::string() : path.substr(first, path.find_last_not_of(' ') - first + 1);

  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, "select data from files where path = ?", -1, &statement, nullptr) != SQLITE_OK)
    return false;  // also a wrong key: the table cannot be read
  // SQLITE_STATIC holds because trimmed outlives the statement.
  sqlite3_bind_text(statement, 1, trimmed.data(), static_cast<int>(trimmed.size()), SQLITE_STATIC);
  bool delivered = false;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    // An empty blob comes back as a null pointer; consumers still get a valid address, with size
    // 0.
    static const uint8_t kNoBytes = 0;
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
    const int size = sqlite3_column_bytes(statement, 0);
    consumer(data != nullptr ? data : &kNoBytes, static_cast<size_t>(size));
    delivered = true;
  }
  sqlite3_finalize(statement);
  return delivered;
}

ResourceDb& ResourceDb::shared() {
  static ResourceDb db = [] {
    const auto key = resourceDbKey();
    if (!key) std::cerr << "res: no key (res_key in quillmar.conf or QUILLMAR_RES_KEY)" << std::endl;
    return ResourceDb("res", key);
  }();
  return db;
}
