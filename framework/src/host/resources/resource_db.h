// The resource database "res": an SQLCipher file with the table
// files(path, data) that serves "this://db/" URLs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct sqlite3;

class ResourceDb {
 public:
  using Consumer = std::function<void(const uint8_t* data, size_t size)>;

  // Opens file read-only and applies key. A missing file, a missing key or a
  // wrong key leaves a database in which nothing is found; the file is never
  // created or written.
  ResourceDb(const std::string& file, const std::optional<std::string>& key);
  ~ResourceDb();
  ResourceDb(const ResourceDb&) = delete;
  ResourceDb& operator=(const ResourceDb&) = delete;

  // Looks path up (spaces trimmed at both ends) and, when a row is found,
  // hands its bytes to consumer while they are valid. Answers whether a row
  // was delivered. Safe to call from several threads.
  bool read(const std::string& path, const Consumer& consumer) const;

  // The process-wide database: "res" in the working directory, keyed with
  // the resource key setting, opened on the first call (once, whatever the
  // thread) and closed at process exit.
  static ResourceDb& shared();

 private:
  sqlite3* db_ = nullptr;
};
