#include "SqlCipher.h"
#include "sqlite/DB.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "PackedParams.h"
#include "engine/script_shim.h"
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

bool bindOne(sqlite3_stmt* stmt, int position, const engine::value& v) {
  switch (v.kind()) {
    case engine::value::type::integer:
      return sqlcipher().sqlite3_bind_int(stmt, position, v.get_int()) == SQLITE_OK;
    case engine::value::type::boolean:
      return sqlcipher().sqlite3_bind_int(stmt, position, v.get_bool() ? 1 : 0) == SQLITE_OK;
    case engine::value::type::floating: {
      // Whole numbers beyond 32 bits (millisecond times, row ids) reach
      // native code as floats; they are stored as the integers they are.
      const double d = v.get_double();
      if (d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0)
        return sqlcipher().sqlite3_bind_int64(stmt, position, static_cast<sqlite3_int64>(d)) == SQLITE_OK;
      return sqlcipher().sqlite3_bind_double(stmt, position, d) == SQLITE_OK;
    }
    case engine::value::type::string:
      return sqlcipher().sqlite3_bind_text(stmt, position, v.str().data(), int(v.str().size()), SQLITE_TRANSIENT) == SQLITE_OK;
    case engine::value::type::null:
      return sqlcipher().sqlite3_bind_null(stmt, position) == SQLITE_OK;
    case engine::value::type::bytes:
      if (v.bytes().empty()) return sqlcipher().sqlite3_bind_zeroblob(stmt, position, 0) == SQLITE_OK;
      return sqlcipher().sqlite3_bind_blob(stmt, position, v.bytes().data(), int(v.bytes().size()), SQLITE_TRANSIENT) ==
             SQLITE_OK;
    case engine::value::type::array:
      // A nested array binds its elements in turn at the same position.
      for (const auto& item : v.array_items())
        if (!bindOne(stmt, position, item)) return false;
      return true;
    default:
      return false;
  }
}

bool bindParams(sqlite3_stmt* stmt, const engine::value& params) {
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

engine::value integerValue(sqlite3_int64 n) {
  if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) return engine::value(int(n));
  return engine::value(double(n));
}

DB::DB(sqlite3* handle) : db_(handle) {}

DB::~DB() {
  cache_.clear();
  // close_v2 lets recordsets that outlive this object finish first.
  if (db_) sqlcipher().sqlite3_close_v2(db_);
}

const engine::om::passport_t& DB::passport() {
  static const engine::om::passport_t p = [] {
    auto built = engine::om::passport_builder<DB>("DB")
                     .method("exec", &DB::exec)
                     .method("execWithCallback", &DB::execWithCallback)
                     .method("close", &DB::close)
                     .method("lastRowId", &DB::lastRowId)
                     .method("password", &DB::password)
                     .method("__execPacked", &DB::execPacked)
                     .property("BUSY", &DB::busy)
                     .property("DONE", &DB::done)
                     .property("ROW", &DB::row)
                     .property("SCHEMA", &DB::schema)
                     .build();
    // exec with a flat array of plain values crosses the bridge as one text,
    // the SQL, a NUL and the packed parameters (src/PackedParams.h), and
    // answers [code, changes] as one number: each value crossing costs more
    // than the statement. Any other call goes to exec as it is; everything
    // else passes through.
    built.script_shim = engine::om::pass_through_shim(R"JS((native) => {
  const pack = (params) => {
    let head = '', texts = '';
    for (let i = 0; i < params.length; i++) {
      const v = params[i];
      switch (typeof v) {
        case 'number': head += 'n' + v + ','; break;
        case 'string':
          if (v.indexOf('\0') >= 0) return null;
          head += 's'; texts += '\0' + v; break;
        case 'boolean': head += v ? 't' : 'f'; break;
        default:
          if (v !== null) return null;
          head += 'z';
      }
    }
    return head + texts;
  };
  const exec = function (sql, params) {
    if (arguments.length === 2 && typeof sql === 'string' && Array.isArray(params) && sql.indexOf('\0') < 0) {
      const packed = pack(params);
      if (packed !== null) {
        const r = native.__execPacked(sql + '\0' + packed);
        if (typeof r !== 'number' || r >= 0) return r;
        const both = -1 - r;
        return [Math.floor(both / 4294967296), both % 4294967296];
      }
    }
    return native.exec(...arguments);
  };
  return {exec};
})JS");
    return built;
  }();
  return p;
}

DB::Outcome DB::run(const std::string& text, const engine::value& params) {
  if (!db_) throw engine::script_error(kClosed);
  const bool withParams = params.is_array() && params.length() > 0;

  Statement last;
  int lastResult = SQLITE_DONE;
  bool first = true;
  bool reusable = false;  // the whole text is one statement, kept for the next run
  const char* const start = skipBlanks(text.c_str());
  for (const char* at = start; *at; at = skipBlanks(at)) {
    sqlite3_stmt* stmt = at == start ? cache_.take(text) : nullptr;
    const char* tail = nullptr;
    if (stmt) {
      tail = text.c_str() + text.size();
      reusable = true;
    } else {
      if (sqlcipher().sqlite3_prepare_v2(db_, at, -1, &stmt, &tail) != SQLITE_OK)
        throw engine::script_error(sqlcipher().sqlite3_errmsg(db_));
      if (!stmt) {  // only a comment or a lone semicolon
        if (!tail || tail == at) break;
        at = tail;
        continue;
      }
      reusable = at == start && tail && !*skipBlanks(tail);
    }
    last.reset(stmt);
    if (first) {
      first = false;
      // A second statement would run without the parameters: that is how
      // injected SQL runs, so such a text is refused as a whole.
      if (withParams && holdsFurtherStatement(db_, tail))
        throw engine::script_error("parameters bind to a single statement; the text holds several");
      if (params.is_array() && !bindParams(stmt, params)) return Outcome{nullptr, true, 0, 0};
    }
    lastResult = sqlcipher().sqlite3_step(stmt);
    if (lastResult != SQLITE_ROW && lastResult != SQLITE_DONE) {
      std::string message = sqlcipher().sqlite3_errmsg(db_);
      last.reset();
      throw engine::script_error(message);
    }
    if (!tail || !*tail) break;
    at = tail;
  }
  if (lastResult == SQLITE_ROW) return Outcome{last.release(), false, lastResult, 0};
  if (reusable)
    cache_.keep(text, last.release());
  else
    last.reset();
  return Outcome{nullptr, false, lastResult, sqlcipher().sqlite3_changes(db_)};
}

engine::value DB::exec(engine::value sql, engine::value params) {
  const Outcome out = run(sql.to_string(), params);
  if (out.rows) return engine::value::make_asset(new Recordset(out.rows));
  if (out.bindFailed) return engine::value(kBindFailed);
  return engine::value::make_array({engine::value(out.code), engine::value(out.changes)});
}

engine::value DB::execPacked(engine::value request) {
  const std::string text = request.to_string();
  const size_t sqlEnd = text.find('\0');
  const auto params = sqlEnd == std::string::npos ? std::nullopt : unpackParams(text.substr(sqlEnd + 1));
  if (!params) throw engine::script_error("malformed packed parameters");
  const Outcome out = run(text.substr(0, sqlEnd), *params);
  if (out.rows) return engine::value::make_asset(new Recordset(out.rows));
  if (out.bindFailed) return engine::value(kBindFailed);
  // [code, changes] as -1 - (code * 2^32 + changes): one number to cross
  // instead of an array; the shim takes it apart.
  return engine::value(-1.0 - (double(out.code) * 4294967296.0 + double(out.changes)));
}

engine::value DB::execWithCallback(engine::value options) {
  engine::value result = exec(options.get_item("sql").to_string(), engine::value());
  engine::value callback = options.get_item("callback");
  if (callback.is_function()) callback.call({result});
  return engine::value(0);
}

engine::value DB::close() {
  if (!db_) return engine::value(0);
  cache_.clear();
  // The connection stays usable while a recordset of it is open.
  if (sqlcipher().sqlite3_next_stmt(db_, nullptr)) return engine::value(SQLITE_BUSY);
  const int rc = sqlcipher().sqlite3_close_v2(db_);
  if (rc != SQLITE_OK) return engine::value(rc);
  db_ = nullptr;
  return engine::value(0);
}

engine::value DB::lastRowId() {
  if (!db_) throw engine::script_error(kClosed);
  return integerValue(sqlcipher().sqlite3_last_insert_rowid(db_));
}

engine::value DB::password(engine::value key) {
  if (!db_ || key.is_undefined() || key.is_null()) return engine::value(false);
  const std::string text = key.to_string();
  const size_t length = strnlen(text.c_str(), text.size());
  if (length == 0) return engine::value(false);
  cache_.clear();  // statements prepared under another key
  return engine::value(sqlcipher().sqlite3_key(db_, text.data(), int(length)) == SQLITE_OK);
}

}  // namespace sqlite
