// Test fixtures: real keyed SQLCipher files with a files(path, data) table.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

// Replaces any file at that path, so the create statement starts from an empty database;
// sqlite3_key runs before the first statement so the whole file is keyed, and each row is stored
// as text path and blob data.
inline void writeKeyedDb(const std::string& file, const std::string& key,
                         const std::map<std::string, std::string>& rows) {
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open");
  sqlite3_key(db, key.data(), static_cast<int>(key.size()));
  sqlite3_exec(db, "create table files(path text, data blob)", nullptr, nullptr, nullptr);
  for (const auto& [path, data] : rows) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "insert into files values(?, ?)", -1, &st, nullptr);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since the row strings are not kept beyond the
    // bind.
    sqlite3_bind_text(st, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    // The statement is finalized before the check, so it is released even when the insert throws.
    if (rc != SQLITE_DONE) throw std::runtime_error("insert");
  }
  sqlite3_close(db);
}

// A fresh folder under the temporary directory, removed with the object.
class TempDir {
 public:
  // The process id in the name keeps concurrent test processes apart, and remove_all clears what
  // an earlier run left behind.
  explicit TempDir(const std::string& tag)
      : path_(std::filesystem::temp_directory_path() / (tag + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  // Gives a plain string path for calls that take std::string.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};
