#include "SqlCipher.h"
#include "sqlite/DB.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "sqlite/Recordset.h"

namespace sqlite {

namespace {

constexpr const char* kClosed = "DB is already closed";
constexpr int kBindFailed = 1;

// Finalizes on scope exit unless released.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlcipher().sqlite3_finalize(stmt); }
  sqlite3_stmt* release() {
    sqlite3_stmt* s = stmt;
    stmt = nullptr;
    return s;
  }
  void reset(sqlite3_stmt* s = nullptr) {
    sqlcipher().sqlite3_finalize(stmt);
    stmt = s;
  }
};

const char* skipBlanks(const char* p) {
  while (*p && static_cast<unsigned char>(*p) <= 32) ++p;
  return p;
}

bool bindOne(sqlite3_stmt* stmt, int position, const sciter::value& v) {
  switch (v.kind()) {
    case sciter::value::type::integer:
      return sqlcipher().sqlite3_bind_int(stmt, position, v.get_int()) == SQLITE_OK;
    case sciter::value::type::boolean:
      return sqlcipher().sqlite3_bind_int(stmt, position, v.get_bool() ? 1 : 0) == SQLITE_OK;
    case sciter::value::type::floating: {
      // Whole numbers beyond 32 bits (millisecond times, row ids) reach
      // native code as floats; they are stored as the integers they are.
      const double d = v.get_double();
      if (d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0)
        return sqlcipher().sqlite3_bind_int64(stmt, position, static_cast<sqlite3_int64>(d)) == SQLITE_OK;
      return sqlcipher().sqlite3_bind_double(stmt, position, d) == SQLITE_OK;
    }
    case sciter::value::type::string:
      return sqlcipher().sqlite3_bind_text(stmt, position, v.str().data(), int(v.str().size()), SQLITE_TRANSIENT) == SQLITE_OK;
    case sciter::value::type::null:
      return sqlcipher().sqlite3_bind_null(stmt, position) == SQLITE_OK;
    case sciter::value::type::bytes:
      if (v.bytes().empty()) return sqlcipher().sqlite3_bind_zeroblob(stmt, position, 0) == SQLITE_OK;
      return sqlcipher().sqlite3_bind_blob(stmt, position, v.bytes().data(), int(v.bytes().size()), SQLITE_TRANSIENT) ==
             SQLITE_OK;
    case sciter::value::type::array:
      // A nested array binds its elements in turn at the same position.
      for (const auto& item : v.array_items())
        if (!bindOne(stmt, position, item)) return false;
      return true;
    default:
      return false;
  }
}

bool bindParams(sqlite3_stmt* stmt, const sciter::value& params) {
  int position = 1;
  for (const auto& item : params.array_items())
    if (!bindOne(stmt, position++, item)) return false;
  return true;
}

// True when text holds another statement after the first one (anything but
// blanks, semicolons and comments).
bool holdsFurtherStatement(sqlite3* db, const char* text) {
  for (text = skipBlanks(text); *text; text = skipBlanks(text)) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlcipher().sqlite3_prepare_v2(db, text, -1, &stmt, &tail);
    sqlcipher().sqlite3_finalize(stmt);
    if (rc != SQLITE_OK || stmt) return true;
    if (!tail || tail == text) return false;
    text = tail;
  }
  return false;
}

}  // namespace

sciter::value integerValue(sqlite3_int64 n) {
  if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) return sciter::value(int(n));
  return sciter::value(double(n));
}

DB::~DB() {
  // close_v2 lets recordsets that outlive this object finish first.
  if (db_) sqlcipher().sqlite3_close_v2(db_);
}

const sciter::om::passport_t& DB::passport() {
  static const sciter::om::passport_t p = sciter::om::passport_builder<DB>("DB")
                                              .method("exec", &DB::exec)
                                              .method("execWithCallback", &DB::execWithCallback)
                                              .method("close", &DB::close)
                                              .method("lastRowId", &DB::lastRowId)
                                              .method("password", &DB::password)
                                              .property("BUSY", &DB::busy)
                                              .property("DONE", &DB::done)
                                              .property("ROW", &DB::row)
                                              .property("SCHEMA", &DB::schema)
                                              .build();
  return p;
}

sciter::value DB::exec(sciter::value sql, sciter::value params) {
  if (!db_) throw sciter::script_error(kClosed);
  const std::string text = sql.to_string();
  const bool withParams = params.is_array() && params.length() > 0;

  Statement last;
  int lastResult = SQLITE_DONE;
  bool first = true;
  for (const char* at = skipBlanks(text.c_str()); *at; at = skipBlanks(at)) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlcipher().sqlite3_prepare_v2(db_, at, -1, &stmt, &tail) != SQLITE_OK) throw sciter::script_error(sqlcipher().sqlite3_errmsg(db_));
    if (!stmt) {  // only a comment or a lone semicolon
      if (!tail || tail == at) break;
      at = tail;
      continue;
    }
    last.reset(stmt);
    if (first) {
      first = false;
      // A second statement would run without the parameters: that is how
      // injected SQL runs, so such a text is refused as a whole.
      if (withParams && holdsFurtherStatement(db_, tail))
        throw sciter::script_error("parameters bind to a single statement; the text holds several");
      if (params.is_array() && !bindParams(stmt, params)) return sciter::value(kBindFailed);
    }
    lastResult = sqlcipher().sqlite3_step(stmt);
    if (lastResult != SQLITE_ROW && lastResult != SQLITE_DONE) {
      std::string message = sqlcipher().sqlite3_errmsg(db_);
      last.reset();
      throw sciter::script_error(message);
    }
    if (!tail || !*tail) break;
    at = tail;
  }
  if (lastResult == SQLITE_ROW) return sciter::value::make_asset(new Recordset(last.release()));
  last.reset();
  return sciter::value::make_array({sciter::value(lastResult), sciter::value(sqlcipher().sqlite3_changes(db_))});
}

sciter::value DB::execWithCallback(sciter::value options) {
  sciter::value result = exec(options.get_item("sql").to_string(), sciter::value());
  sciter::value callback = options.get_item("callback");
  if (callback.is_function()) callback.call({result});
  return sciter::value(0);
}

sciter::value DB::close() {
  if (!db_) return sciter::value(0);
  // The connection stays usable while a recordset of it is open.
  if (sqlcipher().sqlite3_next_stmt(db_, nullptr)) return sciter::value(SQLITE_BUSY);
  const int rc = sqlcipher().sqlite3_close_v2(db_);
  if (rc != SQLITE_OK) return sciter::value(rc);
  db_ = nullptr;
  return sciter::value(0);
}

sciter::value DB::lastRowId() {
  if (!db_) throw sciter::script_error(kClosed);
  return integerValue(sqlcipher().sqlite3_last_insert_rowid(db_));
}

sciter::value DB::password(sciter::value key) {
  if (!db_ || key.is_undefined() || key.is_null()) return sciter::value(false);
  const std::string text = key.to_string();
  const size_t length = strnlen(text.c_str(), text.size());
  if (length == 0) return sciter::value(false);
  return sciter::value(sqlcipher().sqlite3_key(db_, text.data(), int(length)) == SQLITE_OK);
}

}  // namespace sqlite
