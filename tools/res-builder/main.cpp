// Build tool: writes the resource database "res" from a folder.
//   res-builder <folder> <database file> <settings file> [--pages <folder>]
//     rebuilds the database unless it opens with the key and holds exactly
//     the folder's files (so a damaged or stale "res" is replaced, and an
//     intact one keeps its time stamp); --pages adds the screens' markup
//     kept beside their scripts: every ".html" file under <folder>/modules,
//     at its path relative to <folder>. A path both folders hold is an error.
//   res-builder --verify <database file> <settings file>
//     exits non-zero with the reason when the database cannot be opened or
//     read with the key.
// Table files(path, data): path relative to the folder with "/" separators.
// The key is "res_key" of the settings file.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <vector>

#include "settings_file.h"

namespace fs = std::filesystem;

namespace {

class database {
 public:
  explicit database(const std::string& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) fail("open " + path);
  }
  ~database() { sqlite3_close(db_); }
  database(const database&) = delete;
  database& operator=(const database&) = delete;

  void key(const std::string& k) {
    if (sqlite3_key(db_, k.data(), static_cast<int>(k.size())) != SQLITE_OK) fail("key");
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }
  void insert(const std::string& path, const std::vector<char>& data) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "insert into files(path, data) values(?, ?)", -1, &st, nullptr) != SQLITE_OK)
      fail("prepare");
    sqlite3_bind_text(st, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) fail("insert " + path);
  }
  std::map<std::string, std::vector<char>> all_files() {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "select path, data from files", -1, &st, nullptr) != SQLITE_OK) fail("read");
    std::map<std::string, std::vector<char>> files;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(st, 1));
      files[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))].assign(data, data + sqlite3_column_bytes(st, 1));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) fail("read");
    return files;
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db_));
  }
  sqlite3* db_ = nullptr;
};

std::vector<char> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string res_key(const char* settings) {
  const auto key = SettingsFile::load(settings).get("res_key");
  if (!key || key->empty()) throw std::runtime_error(std::string("no res_key in ") + settings);
  return *key;
}

// Every file of the database, read with the key; throws when it cannot be
// opened or read (missing, damaged, another key).
std::map<std::string, std::vector<char>> read_database(const fs::path& path, const std::string& key) {
  if (!fs::is_regular_file(path)) throw std::runtime_error(path.string() + " does not exist");
  database db(path.string(), SQLITE_OPEN_READONLY);
  db.key(key);
  return db.all_files();
}

using file_list = std::map<std::string, fs::path>;  // sorted: the same folders give the same file

bool up_to_date(const fs::path& target, const std::string& key, const file_list& files) {
  try {
    auto stored = read_database(target, key);
    if (stored.size() != files.size()) return false;
    for (const auto& [path, file] : files) {
      auto it = stored.find(path);
      if (it == stored.end() || it->second != read_file(file)) return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void add_files(file_list& files, const fs::path& root, const fs::path& under, const std::string& suffix) {
  if (!fs::is_directory(under)) throw std::runtime_error(under.string() + " is not a folder");
  for (const auto& e : fs::recursive_directory_iterator(under, fs::directory_options::follow_directory_symlink)) {
    if (!e.is_regular_file()) continue;
    if (!suffix.empty() && e.path().extension() != suffix) continue;
    auto path = e.path().lexically_relative(root).generic_string();
    if (!files.emplace(path, e.path()).second)
      throw std::runtime_error(path + " is in " + files[path].string() + " and in " + e.path().string());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--verify") {
    try {
      read_database(argv[2], res_key(argv[3]));
      return 0;
    } catch (const std::exception& e) {
      std::cerr << "res-builder: cannot read " << argv[2] << ": " << e.what() << std::endl;
      return 1;
    }
  }
  const bool with_pages = argc == 6 && std::string(argv[4]) == "--pages";
  if (argc != 4 && !with_pages) {
    std::cerr << "usage: res-builder <folder> <database file> <settings file> [--pages <folder>]\n"
                 "       res-builder --verify <database file> <settings file>" << std::endl;
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path target = argv[2];
  // Built beside the target and renamed over it: a running client keeps
  // reading the file it opened, and a failed build leaves no broken "res".
  const fs::path temporary = target.string() + ".building";
  try {
    const auto key = res_key(argv[3]);
    file_list files;
    add_files(files, root, root, "");
    if (with_pages) add_files(files, argv[5], fs::path(argv[5]) / "modules", ".html");
    if (up_to_date(target, key, files)) return 0;
    std::cout << "res-builder: writing " << target.string() << std::endl;
    fs::remove(temporary);
    {
      database db(temporary.string());
      db.key(key);
      db.exec("create table files(path text primary key, data blob)");
      db.exec("begin");
      for (const auto& [path, file] : files) db.insert(path, read_file(file));
      db.exec("commit");
    }
    fs::rename(temporary, target);
  } catch (const std::exception& e) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    std::cerr << "res-builder: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
