#include "SqlCipher.h"
#include "sqlite/Recordset.h"

#include "RowBatch.h"
#include "sqlite/DB.h"

namespace sqlite {

namespace {
constexpr const char* kClosed = "Recordset is already closed";
}

Recordset::~Recordset() { sqlcipher().sqlite3_finalize(stmt_); }

const engine::om::passport_t& Recordset::passport() {
  static const engine::om::passport_t p = [] {
    auto built = engine::om::passport_builder<Recordset>("Recordset")
                     .method("next", &Recordset::next)
                     .method("name", &Recordset::name)
                     .method("isValid", &Recordset::isValid)
                     .method("close", &Recordset::close)
                     .method("__item", &Recordset::item)
                     .method("__rows", &Recordset::rows)
                     .property("length", &Recordset::length)
                     .build();
    // Scripts index the object (rs[0], rs["word"]) and iterate the current
    // row's fields (for (const v of rs)); the methods and "length" keep
    // their names, and get(key) reads any column by name or number, also
    // one called "name", "next" or "get". The page
    // gets a plain object whose columns are getters (an engine inlines
    // those; a Proxy trap per field read costs more than the read), sealed
    // against additions like the native object. Rows come over in batches
    // of 64 growing to 4096 rows (each crossing costs tens of engine calls,
    // so few large crossings are cheaper than many small ones), so the
    // statement runs ahead of the page: as
    // the library itself says for changes made while a query runs, whether
    // a later row changed by the page in the meantime shows old or new
    // values is not fixed; the current and earlier rows may be changed
    // freely.
    built.script_shim = R"JS((native) => {
  let names, numbers = null, kinds = null, texts = null, others = null;
  let count = 0, at = 0, ended = false, open = true, want = 64;
  const columns = native.length;
  // Each batch's cells are written into this recordset's own array and read
  // there in place (src/RowBatch.h): a field is made only when it is read.
  // The member is not enumerable, so the object crosses as an empty map
  // whose array native code fills, instead of as a copy of the array.
  const sink = Object.defineProperty({}, 'cells', {value: null, writable: true, enumerable: false});
  const fetch = () => {
    // Wide rows come fewer at a time: an array stays within about 1 MiB.
    const size = Math.max(1, Math.min(want, Math.floor((1 << 20) / (columns * 9)))) * columns * 9;
    if (sink.cells === null || sink.cells.length < size) sink.cells = new Uint8Array(size);
    const r = native.__rows(want, names === undefined, sink);
    if (names === undefined) names = r[4];
    want = Math.min(want * 4, 4096);
    count = r[0]; ended = r[1]; at = 0;
    const n = count * columns, buffer = sink.cells.buffer;
    numbers = new Float64Array(buffer, 0, n);
    kinds = new Uint8Array(buffer, n * 8, n);
    texts = r[2].split('\0');
    others = r[3];
  };
  const field = (i) => {
    if (!open || !(i >= 0 && i < columns)) return undefined;
    const c = at * columns + i;
    switch (kinds[c]) {  // RowBatch.h's CellKind
      case 0: return numbers[c];
      case 1: return texts[numbers[c]];
      case 2: return null;
      case 3: return others[numbers[c]];
      default: throw new Error('Unknown type of field');
    }
  };
  const rs = {};
  const columnKeys = [];
  // Closed: no row, no fields.
  const finish = () => {
    open = false; numbers = kinds = texts = others = null;
    for (const key of columnKeys) delete rs[key];
  };
  const next = () => {
    if (open) {
      if (at + 1 < count) { at++; return true; }
      if (!ended) { fetch(); return true; }
      finish();
    }
    return native.next();
  };
  const item = (key) => {
    if (typeof key === 'number') return Number.isInteger(key) ? field(key) : undefined;
    if (typeof key !== 'string' || !open) return undefined;
    const i = names.indexOf(key);
    return i < 0 ? undefined : field(i);
  };
  const hidden = (key, value) => Object.defineProperty(rs, key, {value, configurable: false});
  hidden('next', next);
  hidden('close', () => { finish(); return native.close(); });
  hidden('name', (index, kind) => native.name(index, kind));
  hidden('isValid', () => native.isValid());
  hidden('__item', item);
  hidden('get', item);
  hidden('__qmAssetId', () => native.__qmAssetId());
  // The column count is fixed for the statement; once closed, the native
  // object answers (with its error).
  const length = () => open ? columns : native.length;
  Object.defineProperty(rs, 'length', {get: length, configurable: false});
  hidden(Symbol.iterator, function* () { for (let i = 0, n = length(); i < n; i++) yield field(i); });
  fetch();
  const column = (key, i) => {
    Object.defineProperty(rs, key, {get: () => field(i), enumerable: true, configurable: true});
    columnKeys.push(key);
  };
  for (let i = 0; i < columns; i++) column(String(i), i);
  // The first column of a name; members and numbers win.
  for (let i = 0; i < columns; i++) if (!(names[i] in rs)) column(names[i], i);
  return Object.preventExtensions(rs);
})JS";
    return built;
  }();
  return p;
}

void Recordset::requireOpen() const {
  if (!stmt_) throw engine::script_error(kClosed);
}

engine::value Recordset::next() {
  requireOpen();
  if (handedOn_) {
    handedOn_ = false;
    return engine::value(true);
  }
  if (!ended_ && sqlcipher().sqlite3_step(stmt_) == SQLITE_ROW) return engine::value(true);
  sqlcipher().sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  ended_ = false;
  return engine::value(false);
}

engine::value Recordset::rows(engine::value maxRows, engine::value withNames, engine::value sink) {
  requireOpen();
  // Texts and blobs of one batch stay around a few MiB.
  constexpr size_t kMaxBytes = 4 << 20;
  RowBatch batch;
  batch.ended = true;
  if (!ended_) {
    const auto origin = sink.origin();
    const bool filled = origin && origin->fill_bytes("cells", [&](uint8_t* cells, size_t capacity) {
      batch = readRows(stmt_, std::max(1, maxRows.get_int(1)), kMaxBytes, cells, capacity);
    });
    if (!filled) throw engine::script_error("Recordset rows need a cells array");
  }
  ended_ = batch.ended;
  handedOn_ = !batch.ended;
  engine::value answer = engine::value::make_array(
      {engine::value(batch.rows), engine::value(batch.ended), engine::value(std::move(batch.texts)),
       std::move(batch.others)});
  if (withNames.is_bool() && withNames.get_bool()) {
    engine::value names = engine::value::make_array();
    for (int i = 0, n = sqlcipher().sqlite3_column_count(stmt_); i < n; ++i) {
      const char* column = sqlcipher().sqlite3_column_name(stmt_, i);
      names.append(engine::value(column ? column : ""));
    }
    answer.append(names);
  }
  return answer;
}

engine::value Recordset::name(engine::value index, engine::value kind) {
  requireOpen();
  const int i = index.get_int(0);
  const std::string k = kind.to_string();
  const char* found = nullptr;
  if (k.empty() || k == "logical") found = sqlcipher().sqlite3_column_name(stmt_, i);
  else if (k == "field") found = sqlcipher().sqlite3_column_origin_name(stmt_, i);
  else if (k == "table") found = sqlcipher().sqlite3_column_table_name(stmt_, i);
  else if (k == "database") found = sqlcipher().sqlite3_column_database_name(stmt_, i);
  else throw engine::script_error("Unknown type of name");
  // Columns outside the row, and expressions asked for their table, have
  // no such name: an empty text.
  return engine::value(found ? found : "");
}

engine::value Recordset::isValid() const { return engine::value(stmt_ != nullptr); }

engine::value Recordset::close() {
  if (!stmt_) return engine::value(false);
  sqlcipher().sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  ended_ = handedOn_ = false;
  return engine::value(true);
}

engine::value Recordset::length() const {
  requireOpen();
  return engine::value(sqlcipher().sqlite3_column_count(stmt_));
}

engine::value Recordset::field(int index) const {
  if (!onRow() || index < 0 || index >= sqlcipher().sqlite3_column_count(stmt_)) return engine::value();
  switch (sqlcipher().sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return integerValue(sqlcipher().sqlite3_column_int64(stmt_, index));
    case SQLITE_FLOAT:
      return engine::value(sqlcipher().sqlite3_column_double(stmt_, index));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlcipher().sqlite3_column_text(stmt_, index));
      return engine::value(std::string(text ? text : "", size_t(sqlcipher().sqlite3_column_bytes(stmt_, index))));
    }
    case SQLITE_BLOB: {
      const void* blob = sqlcipher().sqlite3_column_blob(stmt_, index);
      return engine::value::make_bytes(blob, size_t(sqlcipher().sqlite3_column_bytes(stmt_, index)));
    }
    case SQLITE_NULL:
      return engine::value::null();
    default:
      throw engine::script_error("Unknown type of field");
  }
}

engine::value Recordset::item(engine::value key) const {
  if (key.is_int()) return field(key.get_int());
  if (!key.is_string() || !onRow()) return engine::value();
  const int count = sqlcipher().sqlite3_column_count(stmt_);
  for (int i = 0; i < count; ++i) {
    const char* column = sqlcipher().sqlite3_column_name(stmt_, i);
    if (column && key.str() == column) return field(i);
  }
  return engine::value();
}

}  // namespace sqlite
