// SQLCipher's sqlite3 interface, loaded privately.
//
// The web process already holds the system's plain SQLite (WebKit uses it),
// whose functions have the same names: linked the usual way, our calls and
// SQLCipher's calls to itself would land in the plain library, which knows
// nothing of keys. So SQLCipher is opened with its own symbols first and its
// functions are called through this table.
#pragma once

#include <sqlite3.h>

namespace sqlite {

#define QM_SQLCIPHER_FUNCTIONS(X)                                                                            \
  X(sqlite3_open_v2) X(sqlite3_close_v2) X(sqlite3_key) X(sqlite3_prepare_v2) X(sqlite3_finalize)            \
  X(sqlite3_reset) X(sqlite3_clear_bindings) X(sqlite3_step) X(sqlite3_errmsg) X(sqlite3_changes)            \
  X(sqlite3_last_insert_rowid) X(sqlite3_next_stmt) X(sqlite3_bind_int) X(sqlite3_bind_int64)                \
  X(sqlite3_bind_double) X(sqlite3_bind_text) X(sqlite3_bind_null) X(sqlite3_bind_blob)                      \
  X(sqlite3_bind_zeroblob) X(sqlite3_column_count) X(sqlite3_column_type) X(sqlite3_column_int64)            \
  X(sqlite3_column_double) X(sqlite3_column_text) X(sqlite3_column_bytes) X(sqlite3_column_blob)             \
  X(sqlite3_column_name) X(sqlite3_column_origin_name) X(sqlite3_column_table_name)                          \
  X(sqlite3_column_database_name)

struct SqlCipherApi {
#define QM_SQLCIPHER_MEMBER(name) decltype(&::name) name = nullptr;
  QM_SQLCIPHER_FUNCTIONS(QM_SQLCIPHER_MEMBER)
#undef QM_SQLCIPHER_MEMBER
};

// Loaded on first use; throws engine::script_error when SQLCipher is missing.
const SqlCipherApi& sqlcipher();

}  // namespace sqlite
