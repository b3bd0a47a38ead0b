/*
 * Tests ResourceDb, which opens a keyed SQLCipher file and looks up the rows of its files table by
 * path, and the resource builder tool that packs folders into such a file keyed from a settings
 * file. Fixtures are written with writeKeyedDb into a TempDir, and the builder runs as a shell
 * command through RES_BUILDER. The last test reads the build's own res in RUNTIME_DIR. A wrong
 * key, a missing or damaged file and a missing table all make every lookup find nothing, while
 * problem() names the cause.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "keyed_db.h"
#include "resource_db.h"
#include "settings_file.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::string> lookUp(const ResourceDb& db, const std::string& path) {
  // A missing row becomes nullopt; a found row's bytes are copied into a string so it compares
  // directly with expected text.
  const auto row = db.read(path);
  if (!row) return std::nullopt;
  return std::string(row->begin(), row->end());
}

std::string fileBytes(const fs::path& p) {
  // Reads the file's raw bytes in binary mode, with no line-ending translation.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ResourceDb, LooksUpPathsAsPlainText) {
  TempDir dir("resource-db");
  // The " padded" row can never be reached, because lookups trim the spaces its path begins with.
  writeKeyedDb(dir / "res", "PDV_NIM",
               {{"proto/app_api.proto", "syntax = \"proto3\";"},
                {"data/system/publicKey", "-----BEGIN PUBLIC KEY-----"},
                {"it's.txt", "quoted"},
                {"empty", ""},
                {" padded", "never reached: lookups trim their spaces"}});
  const ResourceDb db(dir / "res", std::string("PDV_NIM"));
  struct Case {
    std::string path;
    std::optional<std::string> want;
  } cases[] = {
      {"proto/app_api.proto", "syntax = \"proto3\";"},
      {"  proto/app_api.proto   ", "syntax = \"proto3\";"},
      {"data/system/publicKey", "-----BEGIN PUBLIC KEY-----"},
      {"data/system/publickey", std::nullopt},  // paths are exact
      {"\tproto/app_api.proto", std::nullopt},  // only spaces are trimmed
      {"it's.txt", "quoted"},
      {"empty", ""},
      {" padded", std::nullopt},
      {"missing.png", std::nullopt},
      {"", std::nullopt},
      {"x' or '1'='1", std::nullopt},
      {"'; drop table files; --", std::nullopt},
  };
  // Brackets in the trace show the leading and trailing spaces of each path.
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.path + "]");
    EXPECT_EQ(c.want, lookUp(db, c.path));
  }
  EXPECT_EQ("quoted", lookUp(db, "it's.txt"));  // the table is still there
}

TEST(ResourceDb, WrongOrMissingKeyAndMissingFileFindNothing) {
  TempDir dir("resource-db-keys");
  writeKeyedDb(dir / "res", "PDV_NIM", {{"a.txt", "a"}});
  // Only the key the file was written with finds the row; a different key or no key finds nothing.
  EXPECT_EQ("a", lookUp(ResourceDb(dir / "res", std::string("PDV_NIM")), "a.txt"));
  EXPECT_EQ(std::nullopt, lookUp(ResourceDb(dir / "res", std::string("PDV_NIX")), "a.txt"));
  EXPECT_EQ(std::nullopt, lookUp(ResourceDb(dir / "res", std::nullopt), "a.txt"));

  // A missing file is not found, and not created either.
  EXPECT_EQ(std::nullopt, lookUp(ResourceDb(dir / "absent", std::string("PDV_NIM")), "a.txt"));
  // Opening an absent file must not create it.
  EXPECT_FALSE(fs::exists(dir / "absent"));

  // Neither is a file that is no database.
  std::ofstream(dir / "text") << "just text, no database at all, long enough to have a header";
  // A text file, even one longer than a database header, reads as no database.
  EXPECT_EQ(std::nullopt, lookUp(ResourceDb(dir / "text", std::string("PDV_NIM")), "a.txt"));
}

// What the client tells a newcomer whose "res" cannot be used.
TEST(ResourceDb, ProblemNamesTheCause) {
  TempDir dir("resource-db-problems");
  writeKeyedDb(dir / "res", "PDV_NIM", {{"a.txt", "a"}});
  std::string whole = fileBytes(dir / "res");
  // Keeps the keyed first half of a real file, so the key is accepted and the damage shows only as
  // a malformed image.
  std::ofstream(dir / "damaged", std::ios::binary) << whole.substr(0, whole.size() / 2) << std::string(4096, 'x');
  std::ofstream(dir / "text") << "just text, no database at all, long enough to have a header";
  fs::create_directories(dir.path() / "folder");
  // A keyed database that opens fine but lacks the files table.
  sqlite3* plain = nullptr;  // a database without the files table
  sqlite3_open((dir / "plain").c_str(), &plain);
  sqlite3_key(plain, "PDV_NIM", 7);
  sqlite3_exec(plain, "create table other(x)", nullptr, nullptr, nullptr);
  sqlite3_close(plain);
  struct Case {
    std::string file;
    std::optional<std::string> key;
    std::string problem;  // its beginning
  } cases[] = {
      {"res", std::string("PDV_NIM"), ""},
      {"absent", std::string("PDV_NIM"), "missing"},
      {"res", std::nullopt, "no key"},
      {"res", std::string("PDV_NIX"), "not a database or wrong key"},
      {"text", std::string("PDV_NIM"), "not a database or wrong key"},
      {"damaged", std::string("PDV_NIM"), "unreadable: database disk image is malformed"},
      {"folder", std::string("PDV_NIM"), "unreadable: "},
      {"plain", std::string("PDV_NIM"), "unreadable: no such table: files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ResourceDb db(dir / c.file, c.key);
    // Only the beginning of problem() is compared, so "unreadable: " for a folder leaves the
    // library's wording open.
    EXPECT_EQ(c.problem, db.problem().substr(0, c.problem.size()));
    // An empty expectation requires problem() to be empty, which the prefix comparison alone
    // cannot show.
    EXPECT_EQ(c.problem.empty(), db.problem().empty());
    // A lookup succeeds exactly when no problem is reported.
    EXPECT_EQ(c.problem.empty() ? std::optional<std::string>("a") : std::nullopt, lookUp(db, "a.txt"));
  }
}

TEST(ResourceDb, BuilderToolWritesTheFolderKeyedFromTheSettingsFile) {
  TempDir dir("res-builder");
  fs::create_directories(dir.path() / "in/proto");
  fs::create_directories(dir.path() / "in/data/static");
  std::ofstream(dir / "in/proto/struct.proto") << "message A {}";
  std::ofstream(dir / "in/data/static/o'brien.txt") << "quote in a file name";
  std::ofstream(dir / "conf") << "# test\nres_key = s3cret\n";
  // Arguments are the input folder, the output file and the settings file that holds res_key.
  const std::string run = std::string(RES_BUILDER) + " " + (dir / "in") + " " + (dir / "res") + " " + (dir / "conf");
  ASSERT_EQ(0, std::system(run.c_str()));

  const ResourceDb db(dir / "res", std::string("s3cret"));
  EXPECT_EQ("message A {}", lookUp(db, "proto/struct.proto"));
  EXPECT_EQ("quote in a file name", lookUp(db, "data/static/o'brien.txt"));
  // The file is keyed with the settings value, so the default key finds nothing.
  EXPECT_EQ(std::nullopt, lookUp(ResourceDb(dir / "res", std::string("PDV_NIM")), "proto/struct.proto"));

  // Without a key in the settings the tool refuses and leaves the old file.
  std::ofstream(dir / "conf") << "# no key\n";
  // With no key the tool must exit nonzero, its complaint sent to /dev/null, and the old res must
  // still read as before.
  EXPECT_NE(0, std::system((run + " 2>/dev/null").c_str()));
  EXPECT_EQ("message A {}", lookUp(ResourceDb(dir / "res", std::string("s3cret")), "proto/struct.proto"));
}

// Screens keep their markup beside their scripts; the builder takes only
// the markup from there, at the path the pages ask for.
TEST(ResourceDb, BuilderToolAddsTheScreensMarkupFromThePagesFolder) {
  TempDir dir("res-builder-pages");
  for (const auto* folder : {"in/proto", "pages/modules/dict", "pages/modules/components/tip", "pages/library"})
    fs::create_directories(dir.path() / folder);
  std::ofstream(dir / "in/proto/struct.proto") << "message A {}";
  std::ofstream(dir / "pages/modules/dict/dict.html") << "<div id=dict></div>";
  std::ofstream(dir / "pages/modules/dict/dict.js") << "export const Dict = {};";
  std::ofstream(dir / "pages/modules/dict/dict.css") << "#dict {}";
  std::ofstream(dir / "pages/modules/components/tip/tip.html") << "<div id=tip></div>";
  std::ofstream(dir / "pages/library/notes.html") << "outside modules/";
  std::ofstream(dir / "pages/boot.html") << "the archive's page";
  std::ofstream(dir / "conf") << "res_key = s3cret\n";
  // --pages names a second folder from which only .html files under modules/ are packed, each at
  // its path relative to the pages folder.
  const std::string run = std::string(RES_BUILDER) + " " + (dir / "in") + " " + (dir / "res") + " " + (dir / "conf") +
                          " --pages " + (dir / "pages");
  ASSERT_EQ(0, std::system(run.c_str()));

  const ResourceDb db(dir / "res", std::string("s3cret"));
  struct Case {
    std::string path;
    std::optional<std::string> want;
  } cases[] = {
      {"proto/struct.proto", "message A {}"},
      {"modules/dict/dict.html", "<div id=dict></div>"},
      {"modules/components/tip/tip.html", "<div id=tip></div>"},
      {"modules/dict/dict.js", std::nullopt},
      {"modules/dict/dict.css", std::nullopt},
      {"library/notes.html", std::nullopt},
      {"boot.html", std::nullopt},
      {"dict.html", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.want, lookUp(db, c.path));
  }

  // A changed page is packed at the next run.
  std::ofstream(dir / "pages/modules/dict/dict.html") << "<div id=dict>2</div>";
  // A second run rebuilds res from the current files, so the changed markup replaces the old one.
  ASSERT_EQ(0, std::system(run.c_str()));
  EXPECT_EQ("<div id=dict>2</div>", lookUp(ResourceDb(dir / "res", std::string("s3cret")), "modules/dict/dict.html"));

  // The same path in both folders is refused, and the old file stays.
  fs::create_directories(dir.path() / "in/modules/dict");
  std::ofstream(dir / "in/modules/dict/dict.html") << "a second copy";
  // A path present both in the input folder and among the pages makes the tool fail and keep the
  // previous file.
  EXPECT_NE(0, std::system((run + " 2>/dev/null").c_str()));
  EXPECT_EQ("<div id=dict>2</div>", lookUp(ResourceDb(dir / "res", std::string("s3cret")), "modules/dict/dict.html"));
  fs::remove(dir / "in/modules/dict/dict.html");

  // A pages folder without modules/ is an error, not an empty set of screens.
  EXPECT_NE(0, std::system((run + "/library 2>/dev/null").c_str()));
}

// The build keeps a current "res" in the working directory.
TEST(ResourceDb, TheBuildsResHoldsTheResourceFolder) {
  // The key comes from the build's settings file; the assertion pins it to the default setting.
  const auto key = SettingsFile::load(std::string(RUNTIME_DIR) + "/quillmar.conf").get("res_key");
  ASSERT_EQ("PDV_NIM", key.value_or("")) << "the default key setting";
  const ResourceDb db(std::string(RUNTIME_DIR) + "/res", key);
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(RES_SOURCE_DIR)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // The generic form uses forward slashes, matching the paths stored in res.
    const std::string rel = e.path().lexically_relative(RES_SOURCE_DIR).generic_string();
    SCOPED_TRACE(rel);
    EXPECT_EQ(fileBytes(e.path()), lookUp(db, rel));
  }
  // At least two files must be found, so an empty or missing source folder cannot pass.
  EXPECT_GE(files, 2u);
  // and the screens' markup, kept beside their scripts
  size_t pages = 0;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(PAGES_SOURCE_DIR) / "modules")) {
    if (!e.is_regular_file() || e.path().extension() != ".html") continue;
    ++pages;
    const std::string rel = e.path().lexically_relative(PAGES_SOURCE_DIR).generic_string();
    SCOPED_TRACE(rel);
    EXPECT_EQ(fileBytes(e.path()), lookUp(db, rel));
  }
  // At least 40 pages are expected, and scripts beside them must stay out of res.
  EXPECT_GE(pages, 40u);
  EXPECT_EQ(std::nullopt, lookUp(db, "modules/main.js"));
}
