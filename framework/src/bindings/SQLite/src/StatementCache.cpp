#include "sqlite/StatementCache.h"

#include "SqlCipher.h"

namespace sqlite {

sqlite3_stmt* StatementCache::take(const std::string& text) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->first != text) continue;
    sqlite3_stmt* statement = it->second;
    kept_.erase(it);
    return statement;
  }
  return nullptr;
}

void StatementCache::keep(const std::string& text, sqlite3_stmt* statement) {
  // Reset ends the statement's hold on the database; the bindings (copies
  // of the page's texts and bytes) go with clear_bindings.
  if (sqlcipher().sqlite3_reset(statement) != SQLITE_OK || sqlcipher().sqlite3_clear_bindings(statement) != SQLITE_OK) {
    sqlcipher().sqlite3_finalize(statement);
    return;
  }
  kept_.emplace_front(text, statement);
  while (kept_.size() > kCapacity) {
    sqlcipher().sqlite3_finalize(kept_.back().second);
    kept_.pop_back();
  }
}

void StatementCache::clear() {
  for (auto& entry : kept_) sqlcipher().sqlite3_finalize(entry.second);
  kept_.clear();
}

}  // namespace sqlite
