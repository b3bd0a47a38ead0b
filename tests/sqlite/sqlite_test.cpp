// The SQLite, DB and Recordset objects on real keyed SQLCipher files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <limits>
#include <vector>

#include "ScriptErrorOf.h"
#include "PackedParams.h"
#include "ShellCommand.h"
#include "sqlite/DB.h"
#include "sqlite/Recordset.h"
#include "sqlite/SQLite.h"
#include "RowBatch.h"

using namespace crypto_test;
using engine::value;
namespace fs = std::filesystem;

namespace {

// Builds an array value from a brace list, so expected results read as arr({101, 1}): the step
// code (101, SQLite's DONE) followed by the change count.
value arr(engine::value_array items) { return value::make_array(std::move(items)); }

// Casts the value's asset to T, yielding null when it is not a T, so tests can assert on the
// result before using it.
template <class T>
T* as(const value& v) {
  return dynamic_cast<T*>(v.get_asset());
}

// An open, keyed DB on a new file in dir.
struct Fixture {
  // Declared first, so it is destroyed after db and sqlite have released the file inside it.
  TempDir dir;
  value sqlite = sqlite::SQLite::create(nullptr);
  value db;
  // Lets a test call DB methods directly, as f->close().
  sqlite::DB* operator->() { return as<sqlite::DB>(db); }

  // The default key is used unless a test passes its own, as the quoted key in
  // KeyedFileIsSqlcipherFormat.
  explicit Fixture(const std::string& key = "lesson-key") {
    // The file must exist beforehand: open returns undefined for a missing file and never creates
    // one, as OpenNeverCreatesAndVersionIsFixed checks.
    dir.write("user.db", "");
    db = as<sqlite::SQLite>(sqlite)->open(dir.path("user.db"));
    EXPECT_TRUE(db.is_asset());
    // password answers true when it takes the key; an empty or undefined key answers false.
    EXPECT_EQ(as<sqlite::DB>(db)->password(key), value(true));
  }
  // Params default to undefined, which binds nothing, so "values(?)" then inserts null.
  value exec(const std::string& sql, value params = value()) { return as<sqlite::DB>(db)->exec(sql, params); }
  // Collects every row as an array of field values; when exec yields no Recordset (an array such
  // as [101, 0] for a statement without rows), the result is an empty array.
  value rows(const std::string& sql) {
    value rs = exec(sql);
    value out = value::make_array();
    auto* r = as<sqlite::Recordset>(rs);
    if (!r) return out;
    // A do-while, because the Recordset from exec already stands on its first row; next() answers
    // false after the last row.
    do {
      value row = value::make_array();
      for (int i = 0; i < r->length().get_int(); ++i) row.append(r->field(i));
      out.append(row);
    } while (r->next().get_bool());
    return out;
  }
};


// The page's side of a batch: the array the shim hands over, which native
// code fills in place.
class CellsSink : public engine::object_origin {
 public:
  // capacity is the byte size of the cells array that native code writes into.
  explicit CellsSink(size_t capacity) : cells(capacity) {}
  value get_property(const std::string&) override { return value(); }
  void set_property(const std::string&, const value&) override {}
  // Only the "cells" key is answered; the callback gets the vector's start and size and writes the
  // batch in place.
  bool fill_bytes(const std::string& key, const std::function<void(uint8_t*, size_t)>& fill) override {
    if (key != "cells") return false;
    fill(cells.data(), cells.size());
    return true;
  }
  std::vector<uint8_t> cells;
};

// A batch taken apart as the shim reads it: each cell's double, text or
// other by its kind.
struct Batch {
  // Row count and end flag as rows() returns them in items 0 and 1.
  int rows = 0;
  bool ended = false;
  // All text cells joined by NUL, in cell order; a text cell's double is its index here.
  value texts;
  // Column names, left undefined unless rows() was asked for them and returned a fifth item.
  value names;
  std::vector<sqlite::CellKind> kinds;
  std::vector<value> cells;
};

// The default capacity of 1 << 20 bytes holds all the batches in these tests except where one is
// given.
Batch readBatch(sqlite::Recordset* rs, int maxRows, bool withNames = false, size_t capacity = 1 << 20) {
  // Skips length() on an invalid recordset, since length() throws once it is closed; rows() then
  // reports the closed state itself.
  const int columns = rs->isValid().get_bool() ? rs->length().get_int() : 0;
  auto sink = std::make_shared<CellsSink>(capacity);
  value target = value::make_map();
  target.set_origin(sink);
  const value r = rs->rows(maxRows, withNames, target);
  Batch b;
  b.rows = r.get_item(size_t(0)).get_int();
  b.ended = r.get_item(size_t(1)).get_bool();
  b.texts = r.get_item(size_t(2));
  const value others = r.get_item(size_t(3));
  // The names come as a fifth item only when withNames was true.
  if (r.length() > 4) b.names = r.get_item(size_t(4));
  std::vector<std::string> texts;
  const std::string& joined = b.texts.str();
  // Splits the joined texts on NUL; "\0e" gives "" and "e", and an empty string gives one empty
  // text.
  for (size_t at = 0;;) {
    const size_t end = joined.find('\0', at);
    texts.push_back(joined.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // The array holds all n doubles first, then one kind byte per cell; with 2 rows of 4 columns, n
  // = 8, the doubles fill bytes 0 to 63 and the kinds bytes 64 to 71.
  const size_t n = size_t(b.rows) * size_t(columns);
  for (size_t c = 0; c < n; ++c) {
    double d;
    std::memcpy(&d, sink->cells.data() + c * sizeof d, sizeof d);
    // Cell c's kind byte sits after all the doubles, at n * 8 + c.
    const auto kind = sqlite::CellKind(sink->cells[n * sizeof d + c]);
    b.kinds.push_back(kind);
    switch (kind) {
      case sqlite::CellKind::number: b.cells.push_back(value(d)); break;
      // For text and other cells the double is an index, into the split texts or the others array
      // respectively.
      case sqlite::CellKind::text: b.cells.push_back(value(texts.at(size_t(d)))); break;
      case sqlite::CellKind::null: b.cells.push_back(value::null()); break;
      case sqlite::CellKind::other: b.cells.push_back(others.get_item(size_t(d))); break;
      // An unknown kind becomes undefined, so it fails any comparison with an expected cell.
      default: b.cells.push_back(value());
    }
  }
  return b;
}

}  // namespace

TEST(SQLite, KeyedFileIsSqlcipherFormat) {
  // The key holds a quote, which the sqlcipher command below must double inside its SQL literal.
  Fixture f("k3y'with quote");
  EXPECT_EQ(f.exec("create table words(id integer primary key, word text)"), arr({101, 0}));
  // Two statements in one text: the result describes the last insert, one change.
  EXPECT_EQ(f.exec("insert into words(word) values('apple'); insert into words(word) values('pear')"), arr({101, 1}));
  // 0 is SQLite's OK code.
  EXPECT_EQ(f->close(), value(0));

  std::ifstream in(f.dir.path("user.db"), std::ios::binary);
  std::string header(16, '\0');
  in.read(&header[0], 16);
  // A plain SQLite file starts with this 16-byte header; a keyed SQLCipher file does not.
  EXPECT_NE(header, std::string("SQLite format 3\0", 16));

  // Reads the file with the sqlcipher shell under a wrong key, which must fail to decrypt.
  auto wrong = runCommand("printf \"PRAGMA key='wrong';\\nselect word from words;\\n\" | sqlcipher " +
                          f.dir.path("user.db"));
  EXPECT_NE(wrong.output.find("file is encrypted or is not a database"), std::string::npos) << wrong.output;
  // The doubled quote makes the same key as the fixture's, so both words come back in insert
  // order.
  auto right = runCommand("printf \"PRAGMA key='k3y''with quote';\\nselect word from words order by id;\\n\" | "
                          "sqlcipher " + f.dir.path("user.db"));
  EXPECT_EQ(right.output, "apple\npear\n");

  // The wrong key shows on the first statement, as the library's message.
  value again = as<sqlite::SQLite>(f.sqlite)->open(f.dir.path("user.db"));
  // The return of password is not checked here: a wrong key is only found when a statement reads
  // the file.
  as<sqlite::DB>(again)->password("wrong");
  EXPECT_EQ(errorOf([&] { as<sqlite::DB>(again)->exec("select * from words", value()); }),
            "file is encrypted or is not a database");
}

TEST(SQLite, OpenNeverCreatesAndVersionIsFixed) {
  TempDir dir;
  value sqlite = sqlite::SQLite::create(nullptr);
  // A missing file gives undefined and, as the next line checks, leaves no file behind.
  EXPECT_TRUE(as<sqlite::SQLite>(sqlite)->open(dir.path("missing.db")).is_undefined());
  EXPECT_FALSE(fs::exists(dir.path("missing.db")));
  EXPECT_TRUE(as<sqlite::SQLite>(sqlite)->open(dir.path("no/folder/x.db")).is_undefined());
  EXPECT_EQ(as<sqlite::SQLite>(sqlite)->version(), value("3.28.0"));

  dir.write("e.db", "");
  value db = as<sqlite::SQLite>(sqlite)->open(dir.path("e.db"));
  // Empty and undefined keys are refused with false.
  EXPECT_EQ(as<sqlite::DB>(db)->password(""), value(false));
  EXPECT_EQ(as<sqlite::DB>(db)->password(value()), value(false));
  // Constant accessors for SQLite's codes: BUSY 5, SCHEMA 17, ROW 100, DONE 101.
  EXPECT_EQ(as<sqlite::DB>(db)->busy(), value(5));
  EXPECT_EQ(as<sqlite::DB>(db)->schema(), value(17));
  EXPECT_EQ(as<sqlite::DB>(db)->row(), value(100));
  EXPECT_EQ(as<sqlite::DB>(db)->done(), value(101));
}

// The library reads some names as throw-away databases that take writes and
// lose them; here every name is a file, and a missing one is undefined.
TEST(SQLite, NamesOfThrowAwayDatabasesAreFilesLikeAnyOther) {
  TempDir dir;
  // Relative names resolve against the working folder, so it is moved into the temporary folder
  // and restored at the end.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path(""));
  value sqlite = sqlite::SQLite::create(nullptr);
  // Names SQLite would read as temporary or in-memory databases; none exists as a file here, so
  // each gives undefined.
  for (const char* name : {"", ":memory:", "file::memory:", "file:x.db?mode=memory"})
    EXPECT_TRUE(as<sqlite::SQLite>(sqlite)->open(name).is_undefined()) << name;
  // Nothing was created by any of those opens.
  EXPECT_TRUE(fs::is_empty(dir.path("")));

  // A file of that name in the working folder is opened and written.
  dir.write(":memory:", "");
  value db = as<sqlite::SQLite>(sqlite)->open(":memory:");
  ASSERT_TRUE(db.is_asset());
  EXPECT_EQ(as<sqlite::DB>(db)->exec("create table t(a)", value()), arr({101, 0}));
  EXPECT_EQ(as<sqlite::DB>(db)->close(), value(0));
  // A nonzero size shows the table went to the file on disk.
  EXPECT_GT(fs::file_size(dir.path(":memory:")), 0u);
  fs::current_path(before);
}

TEST(SQLite, ExecBindsEachKindAndReportsResults) {
  Fixture f;
  f.exec("create table t(a, b, c, d, e, f)");
  const value blob = value::make_bytes(std::vector<uint8_t>{0, 1, 2, 255});
  // One parameter of each kind: int, bool, double, UTF-8 text, null and bytes.
  EXPECT_EQ(f.exec("insert into t values(?, ?, ?, ?, ?, ?)", arr({42, true, 1.5, value("text ünï"), value::null(), blob})),
            arr({101, 1}));
  // The bool reads back as 1, and typeof shows the bytes were stored as a blob.
  EXPECT_EQ(f.rows("select a, b, c, d, e, f, typeof(f) from t"),
            arr({arr({42, 1, 1.5, value("text ünï"), value::null(), blob, value("blob")})}));

  // Kinds that cannot be bound: exec returns a bare 1, SQLite's ERROR code, instead of throwing.
  struct Case {
    const char* what;
    value params;
    value result;
  } refused[] = {
      {"undefined", arr({value()}), value(1)},
      {"map", arr({value::make_map()}), value(1)},
      {"function", arr({value::make_function([](const engine::value_array&) { return value(); })}), value(1)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.exec("insert into t(a) values(?)", c.params), c.result);
  }
  // The count stays 1, so no refused insert ran.
  EXPECT_EQ(f.rows("select count(*) from t"), arr({arr({1})}));

  // The text alone binds nothing; a nested array leaves its last element.
  EXPECT_EQ(f.exec("insert into t(a) values(?)"), arr({101, 1}));
  EXPECT_EQ(f.exec("insert into t(a) values(?)", arr({arr({1, 2, 3})})), arr({101, 1}));
  // Rows 2 and 3: null from the unbound parameter, 3 from the nested array.
  EXPECT_EQ(f.rows("select a from t where rowid > 1"), arr({arr({value::null()}), arr({3})}));

  // A SELECT without rows reports the last change count.
  EXPECT_EQ(f.exec("select * from t where a = 'none'"), arr({101, 1}));
  // A row-yielding statement returns a Recordset already on its first row.
  value rs = f.exec("select a from t where rowid = 1");
  ASSERT_TRUE(as<sqlite::Recordset>(rs));
  EXPECT_EQ(as<sqlite::Recordset>(rs)->field(0), value(42));
  // Blank and comment-only texts run nothing.
  EXPECT_EQ(f.exec("  \n\t "), arr({101, 1}));
  // The comment after the semicolon is no statement, so the select's Recordset comes back.
  value one = f.exec("select 1; -- trailing comment");
  ASSERT_TRUE(as<sqlite::Recordset>(one));
  EXPECT_EQ(as<sqlite::Recordset>(one)->field(0), value(1));
}

TEST(SQLite, WideIntegersComeBackExact) {
  Fixture f;
  f.exec("create table times(id integer primary key, at integer)");
  // t40 is 2^40 and big is 2^32 + 5 = 4294967301, both beyond 32 bits and passed as doubles.
  const double t40 = 1099511627776.0, big = 4294967296.0 + 5;
  EXPECT_EQ(f.exec("insert into times values(?, ?)", arr({big, t40})), arr({101, 1}));
  // big went into the integer primary key, so it is also the last row id.
  EXPECT_EQ(f->lastRowId(), value(big));
  // typeof shows the double was stored as an integer, not a real.
  EXPECT_EQ(f.rows("select id, at, typeof(at) from times"), arr({arr({big, t40, value("integer")})}));
  f.exec("insert into times(at) values(-7)");
  // Without an id, the next row id is one past the largest, big + 1.
  EXPECT_EQ(f->lastRowId(), value(big + 1));
  EXPECT_EQ(f.rows("select at from times where at < 0"), arr({arr({-7})}));
}

TEST(SQLite, SeveralStatements) {
  Fixture f;
  f.exec("create table t(a integer unique)");
  // Each statement steps once; the result describes the last.
  EXPECT_EQ(f.exec("insert into t values(1); insert into t values(2); select a from t order by a").kind(),
            value::type::asset);
  // The select runs first, but the result describes the later insert.
  EXPECT_EQ(f.exec("select a from t; insert into t values(3)"), arr({101, 1}));

  // Parameters with several statements: refused before anything runs.
  EXPECT_EQ(errorOf([&] { f.exec("insert into t values(?); delete from t", arr({9})); }),
            "parameters bind to a single statement; the text holds several");
  EXPECT_EQ(f.rows("select a from t order by a"), arr({arr({1}), arr({2}), arr({3})}));
  // A trailing semicolon or comment is no further statement.
  EXPECT_EQ(f.exec("insert into t values(?); -- note\n;", arr({4})), arr({101, 1}));

  // A failing step: the statements before it have run.
  EXPECT_EQ(errorOf([&] { f.exec("insert into t values(5); insert into t values(1)"); }),
            "UNIQUE constraint failed: t.a");
  // 5 was inserted before 1 failed, leaving 1 to 5, a count of five.
  EXPECT_EQ(f.rows("select count(*) from t"), arr({arr({5})}));
  // SQLite's own message is passed through as the error.
  EXPECT_EQ(errorOf([&] { f.exec("selec nothing"); }), "near \"selec\": syntax error");
  EXPECT_EQ(errorOf([&] { f.exec("select * from missing"); }), "no such table: missing");
}

TEST(SQLite, RecordsetReadsMovesAndCloses) {
  Fixture f;
  f.exec("create table w(id integer primary key, Word text, score real, pic blob, note)");
  f.exec("insert into w values(1, 'apple', 0.5, x'00ff', null); insert into w values(2, 'pear', 2, x'', 'n')");
  // Six columns, the last computed, to compare names with and without a source table.
  value rsValue = f.exec("select id, Word as Word, score, pic, note, id + 1 as plus from w order by id");
  auto* rs = as<sqlite::Recordset>(rsValue);
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->length(), value(6));
  // Lookup by name is case-sensitive: "Word" is found, "word" is undefined.
  EXPECT_EQ(rs->item(value("Word")), value("apple"));
  EXPECT_TRUE(rs->item(value("word")).is_undefined());
  // An index past the columns gives undefined, not an error.
  EXPECT_TRUE(rs->item(value(99)).is_undefined());
  // A number selects by column index; column 3 is the blob.
  EXPECT_EQ(rs->item(value(3)), value::make_bytes(std::vector<uint8_t>{0, 255}));
  EXPECT_EQ(rs->item(value(4)), value::null());
  EXPECT_EQ(rs->name(1, ""), value("Word"));
  EXPECT_EQ(rs->name(1, "field"), value("Word"));
  EXPECT_EQ(rs->name(1, "table"), value("w"));
  EXPECT_EQ(rs->name(1, "database"), value("main"));
  // The computed column has no table, so its table name is empty, as is any name of a column past
  // the end.
  EXPECT_EQ(rs->name(5, "table"), value(""));
  EXPECT_EQ(rs->name(50, "logical"), value(""));
  // Only the name kinds above are known; any other throws.
  EXPECT_EQ(errorOf([&] { rs->name(0, "alias"); }), "Unknown type of name");

  EXPECT_EQ(f->close(), value(5));  // the recordset holds the connection
  // After the failed close the recordset still steps to row 2.
  EXPECT_EQ(rs->next(), value(true));
  EXPECT_EQ(rs->item(value("Word")), value("pear"));
  // Score 2 was stored in a real column, so it reads as 2.0.
  EXPECT_EQ(rs->field(2), value(2.0));
  // next() past the last row closes the recordset: it is then invalid, close answers false and
  // field gives undefined.
  EXPECT_EQ(rs->next(), value(false));
  EXPECT_EQ(rs->isValid(), value(false));
  EXPECT_EQ(rs->close(), value(false));
  EXPECT_TRUE(rs->field(0).is_undefined());
  // Each of these throws once the recordset is closed.
  for (auto call : std::vector<std::function<void()>>{[&] { rs->length(); }, [&] { rs->next(); },
                                                      [&] { rs->name(0, ""); }})
    EXPECT_EQ(errorOf(call), "Recordset is already closed");

  // With the recordset closed, close succeeds; closing again also answers 0.
  EXPECT_EQ(f->close(), value(0));
  EXPECT_EQ(f->close(), value(0));
  EXPECT_EQ(errorOf([&] { f.exec("select 1"); }), "DB is already closed");
  EXPECT_EQ(errorOf([&] { f->lastRowId(); }), "DB is already closed");
  // password on a closed DB answers false instead of throwing.
  EXPECT_EQ(f->password("k"), value(false));
}

TEST(SQLite, RecordsetOutlivesItsDbObject) {
  Fixture f;
  f.exec("create table t(a); insert into t values(7)");
  value rs = f.exec("select a from t");
  // Reading below still works after the DB value is dropped.
  f.db = value();  // last reference to the DB object
  EXPECT_EQ(as<sqlite::Recordset>(rs)->field(0), value(7));
  EXPECT_EQ(as<sqlite::Recordset>(rs)->next(), value(false));
}

TEST(SQLite, ExecWithCallback) {
  Fixture f;
  f.exec("create table t(a); insert into t values(1)");
  std::vector<value> seen;
  value options = value::make_map();
  // The options map carries the statement text and a callback taking one argument.
  options.set_item("sql", "select a from t");
  options.set_item("callback", value::make_function([&](const engine::value_array& args) {
                     seen.push_back(args.size() == 1 ? args[0] : value("wrong count"));
                     return value();
                   }));
  // 0 is SQLite's OK; the callback received the Recordset once.
  EXPECT_EQ(f->execWithCallback(options), value(0));
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_TRUE(as<sqlite::Recordset>(seen[0]));
  EXPECT_EQ(as<sqlite::Recordset>(seen[0])->field(0), value(1));
  // Closed so it no longer keeps the connection busy.
  as<sqlite::Recordset>(seen[0])->close();

  options.set_item("sql", "select from nowhere");
  // A statement that fails to compile throws, and the callback is not called.
  EXPECT_EQ(errorOf([&] { f->execWithCallback(options); }), "near \"from\": syntax error");
  EXPECT_EQ(seen.size(), 1u);
}

TEST(SQLite, RepeatedTextReusesItsStatementExactly) {
  Fixture f;
  f.exec("create table t(id integer primary key, word text, at integer)");
  const std::string insert = "insert into t(id, word, at) values(?, ?, ?)";
  EXPECT_EQ(f.exec(insert, arr({1, "one", 4294967296.0})), arr({101, 1}));
  // Two parameters: the third column must read null, not the 2^32 bound in the first run.
  EXPECT_EQ(f.exec(insert, arr({2, "two"})), arr({101, 1}));  // no binding left over from the first run
  // Trailing spaces still run as one statement with one parameter; the other columns read null.
  EXPECT_EQ(f.exec(insert + "  ", arr({3})), arr({101, 1}));
  EXPECT_EQ(f.rows("select id, word, at from t order by id"),
            arr({arr({1, "one", 4294967296.0}), arr({2, "two", value::null()}), arr({3, value::null(), value::null()})}));
  // A failing run leaves no statement behind that a later run would pick up.
  EXPECT_EQ(errorOf([&] { f.exec(insert, arr({1, "again", 0})); }), "UNIQUE constraint failed: t.id");
  // The refused binding answers 1, and the next run still binds all three values.
  EXPECT_EQ(f.exec(insert, arr({value::make_map()})), value(1));
  EXPECT_EQ(f.exec(insert, arr({4, "four", 0})), arr({101, 1}));

  // The table changes shape under a kept statement.
  f.exec("drop table t");
  // After the drop, the insert reports the missing table instead of running.
  EXPECT_EQ(errorOf([&] { f.exec(insert, arr({5, "five", 0})); }), "no such table: t");
  f.exec("create table t(at integer, word text, id integer primary key, extra)");
  // The recreated table orders columns differently; the insert names them, so at = 7 and id = 6.
  EXPECT_EQ(f.exec(insert, arr({6, "six", 7})), arr({101, 1}));
  // select * follows the new column order: at, word, id, extra.
  EXPECT_EQ(f.rows("select * from t"), arr({arr({7, "six", 6, value::null()})}));

  // Kept statements do not hold the connection open; a recordset does.
  value rs = f.exec("select id from t");
  // The open recordset makes close answer 5, BUSY, and the connection keeps working.
  EXPECT_EQ(f->close(), value(5));
  EXPECT_EQ(f.exec(insert, arr({8, "eight", 9})), arr({101, 1}));
  as<sqlite::Recordset>(rs)->close();
  EXPECT_EQ(f->close(), value(0));
}

TEST(SQLite, PackedParametersMeanWhatTheArrayMeant) {
  Fixture f;
  f.exec("create table t(v)");
  struct Case {
    std::string packed;
    value params;  // as the bridge converts the array
  };
  const std::string nul(1, '\0');
  // Packed texts as these cases show: tag letters in order, "n" carrying number text up to a
  // comma, "t" true, "f" false, "z" null, "s" a string; after a NUL come the strings,
  // NUL-separated, in "s" order.
  const std::vector<Case> cases = {
      {"", arr({})},
      {"n42,n-0,n1.5,n2147483648,n1700000000123,n1e+21,n-2147483648,",
       arr({42, 0, 1.5, 2147483648.0, 1700000000123.0, 1e21, std::numeric_limits<int>::min()})},
      {"stfzs" + nul + "apple" + nul, arr({"apple", true, false, value::null(), ""})},
      {"ss" + nul + "\xc3\xa4pfel, \xe2\x82\xac" + nul + "x", arr({"\xc3\xa4pfel, \xe2\x82\xac", "x"})},
  };
  for (const auto& c : cases) {
    const auto unpacked = sqlite::unpackParams(c.packed);
    ASSERT_TRUE(unpacked) << c.packed;
    EXPECT_EQ(*unpacked, c.params) << c.packed;
  }
  for (const char* number : {"NaN", "Infinity", "-Infinity"}) {
    const auto unpacked = sqlite::unpackParams(std::string("n") + number + ",");
    ASSERT_TRUE(unpacked) << number;
    EXPECT_TRUE(unpacked->get_item(size_t(0)).is_float()) << number;
  }
  // Rejected: a number with no comma, non-numeric or empty number text, "s" without strings, an
  // unknown tag, and strings left over.
  for (const std::string& bad : {std::string("n12"), std::string("n1x,"), std::string("s"), std::string("q"),
                                 "t" + nul + "left over", std::string("n,")})
    EXPECT_FALSE(sqlite::unpackParams(bad)) << bad;

  // Through the DB: [code, changes] answered as one number, a refused
  // binding as 1, a malformed text as an error before anything runs.
  const auto request = [&](const std::string& sql, const std::string& packed) { return value(sql + nul + packed); };
  // [101, 1] packed as -1 - (101 * 2^32 + 1): 101 * 4294967296 + 1 = 433791696897, answered as
  // -433791696898.
  EXPECT_EQ(f->execPacked(request("insert into t values(?)", "n1700000000123,")), value(-1.0 - (101 * 4294967296.0 + 1)));
  EXPECT_EQ(f.rows("select v from t"), arr({arr({1700000000123.0})}));
  // No rows, so the same number: the change count is still the insert's 1.
  EXPECT_EQ(f->execPacked(request("select v from t where 0", "")), value(-1.0 - (101 * 4294967296.0 + 1)));
  EXPECT_EQ(errorOf([&] { f->execPacked(request("insert into t values(?)", "x")); }), "malformed packed parameters");
  // Without a NUL there is no packed part, which is malformed.
  EXPECT_EQ(errorOf([&] { f->execPacked(value("select 1")); }), "malformed packed parameters");
  // A row-yielding select returns the Recordset itself.
  value rs = f->execPacked(request("select v from t", ""));
  ASSERT_TRUE(as<sqlite::Recordset>(rs));
  EXPECT_EQ(as<sqlite::Recordset>(rs)->field(0), value(1700000000123.0));
}

// Integer cells cross as doubles, which the page reads as the number the
// field gives (the nearest double beyond 2^53).
TEST(SQLite, BatchedIntegersReadBackAsTheirFieldNumbers) {
  Fixture f;
  f.exec("create table t(v integer)");
  // exact is 2^53 = 9007199254740992; beyond it not every integer has a double, so 2^53 + 1 reads
  // back as 2^53.
  const int64_t exact = int64_t(1) << 53;
  const std::vector<int64_t> cases = {0, -1, 1700000000123, 4294967296, exact - 1, exact, -exact, exact + 1, -exact - 1,
                                      std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
  for (int64_t v : cases) f.exec("insert into t values(" + std::to_string(v) + ")");
  value rsValue = f.exec("select v from t order by rowid");
  auto* rs = as<sqlite::Recordset>(rsValue);
  ASSERT_TRUE(rs);
  const Batch batch = readBatch(rs, int(cases.size()));
  ASSERT_EQ(batch.cells.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(batch.kinds[i], sqlite::CellKind::number) << cases[i];
    // The expected value goes through double too, so both sides round the same way, int64 max to
    // 2^63.
    EXPECT_EQ(batch.cells[i], value(double(cases[i]))) << cases[i];
  }
}

TEST(SQLite, RowsAreHandedOverInBatches) {
  Fixture f;
  f.exec("create table t(id integer primary key, word text, at, pic blob)");
  // Row 1 text has a quote, backslash, newline and é; row 2 text holds a NUL; row 3 text is the
  // invalid byte ff; row 4 overflows to minus infinity.
  f.exec("insert into t values(1, 'a\"\\' || char(10) || 'é', 2.5, null), (2, 'b' || char(0) || 'c', 4294967301, x'00ff'),"
         " (3, cast(x'ff' as text), null, x''), (4, '', -1e300 * 1e300, null), (5, 'e', 1e-7, null)");
  value rsValue = f.exec("select id, word, at, pic from t order by id");
  auto* rs = as<sqlite::Recordset>(rsValue);
  ASSERT_TRUE(rs);

  const std::string nul(1, '\0');
  using K = sqlite::CellKind;
  // Two rows with names; five remain, so the batch has not ended.
  const Batch first = readBatch(rs, 2, true);
  EXPECT_EQ(first.rows, 2);
  EXPECT_FALSE(first.ended);
  // Numbers as doubles (beyond 32 bits too); the texts joined; a text with
  // NUL and a blob among the others.
  EXPECT_EQ(first.cells, (std::vector<value>{value(1.0), value("a\"\\\né"), value(2.5), value::null(), value(2.0),
                                             value("b" + nul + "c"), value(4294967301.0),
                                             value::make_bytes(std::vector<uint8_t>{0, 255})}));
  EXPECT_EQ(first.kinds, (std::vector<K>{K::number, K::text, K::number, K::null, K::number, K::other, K::number,
                                         K::other}));
  // Only row 1's text is joined; row 2's, holding a NUL, goes among the others.
  EXPECT_EQ(first.texts, value("a\"\\\né"));
  EXPECT_EQ(first.names, arr({"id", "word", "at", "pic"}));

  // The statement waits on row 3, not yet current: next() makes it so.
  EXPECT_EQ(rs->isValid(), value(true));
  EXPECT_EQ(rs->next(), value(true));
  // Row 3 is current after next().
  EXPECT_EQ(rs->field(0), value(3));

  const Batch rest = readBatch(rs, 10);
  // Three rows remain, fewer than the 10 asked for, so the batch ends.
  EXPECT_EQ(rest.rows, 3);
  EXPECT_TRUE(rest.ended);
  EXPECT_TRUE(rest.names.is_undefined());  // no names asked for
  EXPECT_EQ(rest.cells, (std::vector<value>{value(3.0), value("\xff"), value::null(),
                                            value::make_bytes(std::vector<uint8_t>{}), value(4.0), value(""),
                                            value(-std::numeric_limits<double>::infinity()), value::null(), value(5.0),
                                            value("e"), value(1e-7), value::null()}));
  EXPECT_EQ(rest.kinds[1], K::other);  // invalid UTF-8
  EXPECT_EQ(rest.kinds[6], K::number);
  // Row 3's invalid text goes among the others, leaving '' and 'e'.
  EXPECT_EQ(rest.texts, value(nul + "e"));  // '' and 'e'

  // Ended but open until the next next(), as when reading row by row.
  EXPECT_EQ(rs->isValid(), value(true));
  // The ended recordset is still open and keeps the connection busy.
  EXPECT_EQ(f->close(), value(5));
  // An ended but open recordset gives a batch of no rows.
  EXPECT_EQ(readBatch(rs, 10).rows, 0);
  EXPECT_EQ(rs->next(), value(false));
  EXPECT_EQ(rs->isValid(), value(false));
  // The error comes from rows() itself, since readBatch skips length() on an invalid recordset.
  EXPECT_EQ(errorOf([&] { readBatch(rs, 10); }), "Recordset is already closed");
  EXPECT_EQ(f->close(), value(0));
}

// Each kind of value through a batch reads back as the field gives it, the
// way the page reads it (numbers as doubles).
TEST(SQLite, BatchCellsMatchTheirFields) {
  Fixture f;
  struct Case {
    std::string sql;
    value expected;
    sqlite::CellKind kind;
  };
  using K = sqlite::CellKind;
  // 2^53, the largest integer below which every integer has an exact double.
  const double two53 = 9007199254740992.0;
  const std::vector<Case> cases = {
      {"2147483647", value(2147483647.0), K::number},
      {"2147483648", value(2147483648.0), K::number},
      {"-2147483649", value(-2147483649.0), K::number},
      {"4294967296", value(4294967296.0), K::number},
      {"9007199254740991", value(two53 - 1), K::number},
      {"9007199254740992", value(two53), K::number},
      {"-9007199254740992", value(-two53), K::number},
      {"-7", value(-7.0), K::number},
      {"0.1", value(0.1), K::number},
      {"-1.5e-300", value(-1.5e-300), K::number},
      {"1e300 * 1e300", value(std::numeric_limits<double>::infinity()), K::number},
      {"null", value::null(), K::null},
      {"''", value(""), K::text},
      {"'x' || char(0) || 'y'", value(std::string("x\0y", 3)), K::other},
      {"'Grüße'", value("Grüße"), K::text},
      {"x'0001ff'", value::make_bytes(std::vector<uint8_t>{0, 1, 255}), K::other},
      {"zeroblob(0)", value::make_bytes(std::vector<uint8_t>{}), K::other},
  };
  std::string sql = "select ";
  // All cases become columns of one select, so a single row holds every cell.
  for (size_t i = 0; i < cases.size(); ++i) sql += (i ? ", " : "") + cases[i].sql;
  value rsValue = f.exec(sql);
  auto* rs = as<sqlite::Recordset>(rsValue);
  ASSERT_TRUE(rs);
  std::vector<value> fields;
  // The fields are read from the current row before rows() steps the statement on.
  for (size_t i = 0; i < cases.size(); ++i) fields.push_back(rs->field(int(i)));
  const Batch batch = readBatch(rs, 5, true);
  EXPECT_EQ(batch.rows, 1);
  EXPECT_TRUE(batch.ended);
  ASSERT_EQ(batch.cells.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(batch.cells[i], cases[i].expected) << cases[i].sql;
    EXPECT_EQ(batch.kinds[i], cases[i].kind) << cases[i].sql;
    const value& field = fields[i];
    // An int field is turned into a double, the way the page reads numbers.
    EXPECT_EQ(field.is_int() ? value(double(field.get_int())) : field, cases[i].expected) << cases[i].sql;
  }
  rs->close();

  // No rows: no recordset, and nothing to batch.
  EXPECT_EQ(f.exec("select 1 where 0"), arr({101, 0}));
}

TEST(SQLite, BatchesOfManyColumnsFitTheirArray) {
  Fixture f;
  // 300 columns alternating numbers and texts over 40 rows.
  const int columns = 300;
  // The recursive query yields n = 0 to 39, forty rows.
  std::string sql = "with recursive r(n) as (select 0 union all select n + 1 from r where n < 39) select ";
  for (int c = 0; c < columns; ++c)
    sql += (c ? ", " : "") + (c % 2 ? "'t' || (n * 1000 + " + std::to_string(c) + ")" : "n * 1000 + " + std::to_string(c));
  sql += " from r";
  value rsValue = f.exec(sql);
  auto* rs = as<sqlite::Recordset>(rsValue);
  ASSERT_TRUE(rs);
  const auto expected = [](int row, int c) {
    const int n = row * 1000 + c;
    return c % 2 ? value("t" + std::to_string(n)) : value(double(n));
  };

  // An array too small for one row refuses before stepping: nothing is lost.
  EXPECT_EQ(errorOf([&] { readBatch(rs, 10, false, columns * sqlite::kCellBytes - 1); }),
            "the cells array cannot hold a row");
  // Row 0 is still current, so nothing was lost.
  EXPECT_EQ(rs->field(1), value("t1"));
  // A missing array is refused too.
  EXPECT_EQ(errorOf([&] { rs->rows(10, false, value::make_map()); }), "Recordset rows need a cells array");

  // Room for 3 rows: 3 rows come, though 10 were asked for.
  int row = 0;
  // Room for three rows plus 5 bytes, too little for a fourth, so only 3 of the 10 come.
  const Batch three = readBatch(rs, 10, true, 3 * columns * sqlite::kCellBytes + 5);
  EXPECT_EQ(three.rows, 3);
  EXPECT_FALSE(three.ended);
  EXPECT_EQ(three.names.length(), size_t(columns));
  for (; row < 3; ++row)
    for (int c = 0; c < columns; ++c) ASSERT_EQ(three.cells[size_t(row * columns + c)], expected(row, c)) << row << "," << c;
  // As after any batch, next() makes the following row, row 3, current.
  EXPECT_EQ(rs->next(), value(true));
  const Batch rest = readBatch(rs, 100);
  // 40 rows less the 3 already read.
  EXPECT_EQ(rest.rows, 37);
  EXPECT_TRUE(rest.ended);
  for (int r = 0; r < rest.rows; ++r, ++row)
    for (int c = 0; c < columns; ++c) ASSERT_EQ(rest.cells[size_t(r * columns + c)], expected(row, c)) << row << "," << c;
  // After the ended batch, next() answers false and closes.
  EXPECT_EQ(rs->next(), value(false));
}
