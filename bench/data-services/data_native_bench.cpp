// Timed runs for bench_data_services.py; each prints its milliseconds.
//   bench_data_native sqlcipher <empty file> <rows>
//   bench_data_native unzip <archive> <folder/>
//   bench_data_native gzip <file>      (writes <file>.gz)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "System.Compression/GzipImpl.h"
#include "System.Compression/ZipImpl.h"

namespace {

// Milliseconds since t0 on the monotonic clock, kept as a double so that times under a millisecond
// keep their fraction.
double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Prepares, steps once and finalizes a statement that returns no rows to read; used for the
// create, begin and commit steps.
void run(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  sqlite3_step(st);
  sqlite3_finalize(st);
}

// The statements the page script runs, one prepare per statement as the DB
// object does, without the script bridge.
int sqlcipherRun(const char* file, int rows) {
  sqlite3* db = nullptr;
  // The flags leave out SQLITE_OPEN_CREATE, so the file must already exist (hence the empty file
  // in the usage); if the open fails the run returns 1 before any timing starts.
  if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 1;
  // The key is set before the first statement and outside the timed span, so the table is created
  // on the keyed database.
  sqlite3_key(db, "bench-key", 9);
  const auto t0 = std::chrono::steady_clock::now();
  run(db, "create table words(id integer primary key, word text, at integer)");
  run(db, "begin");
  // All rows go inside the one transaction that "begin" opened. Each row still gets its own
  // prepare, bind, step and finalize, so insertMs includes one prepare per row.
  for (int i = 0; i < rows; ++i) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "insert into words(id, word, at) values(?, ?, ?)", -1, &st, nullptr);
    const std::string word = "word" + std::to_string(i);
    sqlite3_bind_int(st, 1, i);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text, because word is destroyed at
    // the end of each iteration.
    sqlite3_bind_text(st, 2, word.data(), int(word.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 3, 1700000000000LL + i);
    sqlite3_step(st);
    sqlite3_finalize(st);
  }
  run(db, "commit");
  // insertMs covers the table creation, every insert and the commit.
  const double insertMs = msSince(t0);
  const auto t1 = std::chrono::steady_clock::now();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "select id, word, at from words", -1, &st, nullptr);
  long long sum = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    // Reading every column makes the loop do real work per row; for row 3, the id adds 3 and
    // column 1 adds 5 bytes for "word3".
    sum += sqlite3_column_int(st, 0) + sqlite3_column_bytes(st, 1) + sqlite3_column_int64(st, 2) % 7;
    sum += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  }
  sqlite3_finalize(st);
  const double readMs = msSince(t1);
  sqlite3_close(db);
  // check is 1 once any row was read, because each row adds at least the 5 bytes of its word; with
  // 0 rows it stays 0.
  std::printf("{\"insertMs\": %.1f, \"readMs\": %.1f, \"check\": %lld}\n", insertMs, readMs, sum > 0 ? 1LL : 0LL);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // std::stoi throws on a row count that is not a number.
  if (mode == "sqlcipher" && argc == 4) return sqlcipherRun(argv[2], std::stoi(argv[3]));
  if (mode == "unzip" && argc == 4) {
    const auto t0 = std::chrono::steady_clock::now();
    // Only decompressFile is timed. A nonzero r.code is printed and gives exit status 1.
    auto r = System::Compression::ZipImpl().decompressFile(argv[2], argv[3]);
    std::printf("{\"ms\": %.1f, \"code\": %d}\n", msSince(t0), r.code);
    return r.code == 0 ? 0 : 1;
  }
  if (mode == "gzip" && argc == 3) {
    // Reading and writing the files counts, as it does for the gzip command.
    const auto t0 = std::chrono::steady_clock::now();
    // std::ios::ate opens the file at its end, so tellg gives the size for the buffer before
    // seekg(0) rewinds it.
    std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
    std::vector<uint8_t> data(size_t(in.tellg()));
    in.seekg(0).read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    std::vector<uint8_t> out;
    auto r = System::Compression::GzipImpl().compress(data.data(), data.size(), out);
    // The .gz file is written before msSince is read, so the write counts toward ms.
    std::ofstream(std::string(argv[2]) + ".gz", std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                                       std::streamsize(out.size()));
    std::printf("{\"ms\": %.1f, \"code\": %d, \"bytes\": %zu}\n", msSince(t0), r.code, out.size());
    return r.code == 0 ? 0 : 1;
  }
  // An unknown mode or a wrong argument count falls through to here and exits with 2.
  std::fprintf(stderr, "usage: bench_data_native sqlcipher <file> <rows> | unzip <zip> <dir/> | gzip <file>\n");
  return 2;
}
