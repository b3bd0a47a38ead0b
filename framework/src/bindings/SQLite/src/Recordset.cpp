#include "SqlCipher.h"
#include "sqlite/Recordset.h"

#include "sqlite/DB.h"

namespace sqlite {

namespace {
constexpr const char* kClosed = "Recordset is already closed";
}

Recordset::~Recordset() { sqlcipher().sqlite3_finalize(stmt_); }

const sciter::om::passport_t& Recordset::passport() {
  static const sciter::om::passport_t p = [] {
    auto built = sciter::om::passport_builder<Recordset>("Recordset")
                     .method("next", &Recordset::next)
                     .method("name", &Recordset::name)
                     .method("isValid", &Recordset::isValid)
                     .method("close", &Recordset::close)
                     .method("__item", &Recordset::item)
                     .property("length", &Recordset::length)
                     .build();
    // Scripts index the object (rs[0], rs["word"]) and iterate the current
    // row's fields (for (const v of rs)); the methods and "length" keep
    // their names, so a column called "name" is read by number.
    built.script_shim = R"JS((native) => new Proxy(native, {
  get(target, key) {
    if (key === Symbol.iterator)
      return function* () { for (let i = 0, n = target.length; i < n; i++) yield target.__item(i); };
    if (typeof key === 'symbol' || key in target) {
      const member = target[key];
      return typeof member === 'function' ? member.bind(target) : member;
    }
    return target.__item(/^(0|[1-9][0-9]*)$/.test(key) ? Number(key) : key);
  },
  has(target, key) {
    if (key in target) return true;
    return typeof key === 'string' && target.__item(/^(0|[1-9][0-9]*)$/.test(key) ? Number(key) : key) !== undefined;
  },
  set() { return false; },
}))JS";
    return built;
  }();
  return p;
}

void Recordset::requireOpen() const {
  if (!stmt_) throw sciter::script_error(kClosed);
}

sciter::value Recordset::next() {
  requireOpen();
  if (sqlcipher().sqlite3_step(stmt_) == SQLITE_ROW) return sciter::value(true);
  sqlcipher().sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  return sciter::value(false);
}

sciter::value Recordset::name(sciter::value index, sciter::value kind) {
  requireOpen();
  const int i = index.get_int(0);
  const std::string k = kind.to_string();
  const char* found = nullptr;
  if (k.empty() || k == "logical") found = sqlcipher().sqlite3_column_name(stmt_, i);
  else if (k == "field") found = sqlcipher().sqlite3_column_origin_name(stmt_, i);
  else if (k == "table") found = sqlcipher().sqlite3_column_table_name(stmt_, i);
  else if (k == "database") found = sqlcipher().sqlite3_column_database_name(stmt_, i);
  else throw sciter::script_error("Unknown type of name");
  // Columns outside the row, and expressions asked for their table, have
  // no such name: an empty text.
  return sciter::value(found ? found : "");
}

sciter::value Recordset::isValid() const { return sciter::value(stmt_ != nullptr); }

sciter::value Recordset::close() {
  if (!stmt_) return sciter::value(false);
  sqlcipher().sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  return sciter::value(true);
}

sciter::value Recordset::length() const {
  requireOpen();
  return sciter::value(sqlcipher().sqlite3_column_count(stmt_));
}

sciter::value Recordset::field(int index) const {
  if (!stmt_ || index < 0 || index >= sqlcipher().sqlite3_column_count(stmt_)) return sciter::value();
  switch (sqlcipher().sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return integerValue(sqlcipher().sqlite3_column_int64(stmt_, index));
    case SQLITE_FLOAT:
      return sciter::value(sqlcipher().sqlite3_column_double(stmt_, index));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlcipher().sqlite3_column_text(stmt_, index));
      return sciter::value(std::string(text ? text : "", size_t(sqlcipher().sqlite3_column_bytes(stmt_, index))));
    }
    case SQLITE_BLOB: {
      const void* blob = sqlcipher().sqlite3_column_blob(stmt_, index);
      return sciter::value::make_bytes(blob, size_t(sqlcipher().sqlite3_column_bytes(stmt_, index)));
    }
    case SQLITE_NULL:
      return sciter::value::null();
    default:
      throw sciter::script_error("Unknown type of field");
  }
}

sciter::value Recordset::item(sciter::value key) const {
  if (key.is_int()) return field(key.get_int());
  if (!key.is_string() || !stmt_) return sciter::value();
  const int count = sqlcipher().sqlite3_column_count(stmt_);
  for (int i = 0; i < count; ++i) {
    const char* column = sqlcipher().sqlite3_column_name(stmt_, i);
    if (column && key.str() == column) return field(i);
  }
  return sciter::value();
}

}  // namespace sqlite
