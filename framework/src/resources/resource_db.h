// The resource database "res": an SQLCipher file with the table
// files(path, data) that serves "this://db/" URLs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

class ResourceDb {
 public:
  // Opens file read-only and applies key. A missing file, a missing or wrong
  // key or a damaged file leave a database in which nothing is found, and
  // problem() says why; the file is never created or written.
  ResourceDb(const std::string& file, const std::optional<std::string>& key);
  ~ResourceDb();
  ResourceDb(const ResourceDb&) = delete;
  ResourceDb& operator=(const ResourceDb&) = delete;

  // Empty when the table can be read; else the cause in a few words
  // ("missing", "no key ...", "not a database or wrong key", "unreadable: ...").
  const std::string& problem() const { return problem_; }

  // The bytes of path's row (spaces trimmed at both ends of path), or
  // nothing when there is no such row. Safe to call from several threads.
  std::optional<std::vector<uint8_t>> read(const std::string& path) const;

 private:
  sqlite3* db_ = nullptr;
  std::string problem_;
};
