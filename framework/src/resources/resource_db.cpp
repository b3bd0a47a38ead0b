/*
 * Opens the keyed resource database read-only, probes it once, and serves file blobs by path. Any
 * failure is kept as a problem text and leaves the handle null, so read then answers nothing.
 */
#include "resource_db.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

std::string trimSpaces(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Reading the table once tells a usable database from a wrong key or a file
// that is no database (SQLCipher cannot tell these two apart).
std::string probe(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "select count(*) from files", -1, &statement, nullptr);
  // A failing prepare keeps its code in rc, so a wrong key noticed while preparing is reported the
  // same as one noticed while stepping.
  if (rc == SQLITE_OK) rc = sqlite3_step(statement);
  std::string problem;
  if (rc == SQLITE_NOTADB)
    problem = "not a database or wrong key";
  else if (rc != SQLITE_ROW)
    problem = std::string("unreadable: ") + sqlite3_errmsg(db);
  sqlite3_finalize(statement);
  return problem;
}

}  // namespace

ResourceDb::ResourceDb(const std::string& file, const std::optional<std::string>& key) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    // Checked before the key, so a missing file is reported as missing even when no key is set.
    problem_ = errno == ENOENT ? "missing" : std::string("unreadable: ") + std::strerror(errno);
    return;
  }
  if (!key) {
    problem_ = "no key (res_key in quillmar.conf or QUILLMAR_RES_KEY)";
    return;
  }
  // Read-only: the client never changes its resources, and a missing "res"
  // stays missing instead of turning into an empty database file.
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK ||
      sqlite3_key(db_, key->data(), static_cast<int>(key->size())) != SQLITE_OK) {
    // sqlite3_open_v2 can leave a handle even when it fails, so that handle's message is used when
    // there is one.
    problem_ = std::string("unreadable: ") + (db_ ? sqlite3_errmsg(db_) : "cannot open");
  } else {
    problem_ = probe(db_);
  }
  if (!problem_.empty()) {
    // Nulling the handle after closing keeps the destructor from closing it a second time.
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

ResourceDb::~ResourceDb() { sqlite3_close(db_); }

std::optional<std::vector<uint8_t>> ResourceDb::read(const std::string& path) const {
  if (db_ == nullptr) return std::nullopt;
  const std::string trimmed = trimSpaces(path);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, "select data from files where path = ?", -1, &statement, nullptr) != SQLITE_OK)
    return std::nullopt;
  // SQLITE_STATIC holds because trimmed outlives the statement, which is finalized before
  // returning.
  sqlite3_bind_text(statement, 1, trimmed.data(), static_cast<int>(trimmed.size()), SQLITE_STATIC);
  std::optional<std::vector<uint8_t>> row;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
    const int size = sqlite3_column_bytes(statement, 0);
    // An empty or NULL blob gives a null pointer; its size is then taken as zero, giving an empty
    // vector rather than no row.
    row.emplace(data, data + (data != nullptr ? size : 0));
  }
  sqlite3_finalize(statement);
  return row;
}
