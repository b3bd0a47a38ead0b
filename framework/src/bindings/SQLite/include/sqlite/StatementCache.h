// Prepared statements of one connection kept for reuse, so that a page
// running the same one-statement text again and again (inserts in a loop)
// does not have the library parse it each time. A kept statement is reset
// and holds no bindings: taking it out gives the same statement a fresh
// prepare would.
#pragma once

#include <sqlite3.h>

#include <list>
#include <string>
#include <utility>

namespace sqlite {

class StatementCache {
 public:
  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { clear(); }

  // The kept statement of exactly this text, now owned by the caller; null
  // when there is none.
  sqlite3_stmt* take(const std::string& text);
  // Keeps a statement that ran to its end and was prepared from the whole
  // of text; the least recently kept goes beyond the capacity.
  void keep(const std::string& text, sqlite3_stmt* statement);
  // Finalizes every kept statement (before closing or keying).
  void clear();

 private:
  static constexpr size_t kCapacity = 16;
  std::list<std::pair<std::string, sqlite3_stmt*>> kept_;  // most recent first
};

}  // namespace sqlite
