// Extraction of zip archives built with Python's zipfile module.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include "ShellCommand.h"
#include "ZipFixture.h"
#include "System.Compression/ZipImpl.h"

using namespace crypto_test;
using System::Compression::ZipImpl;
namespace fs = std::filesystem;

namespace {

using Entry = ZipEntry;
using Archive = ZipArchive;

void makeZip(const TempDir& dir, const std::string& zip, const std::vector<Entry>& entries, bool stored = false) {
  makeZips(dir, {{zip, entries, stored}});
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file and folder under root, relative to it.
std::set<std::string> listTree(const std::string& root) {
  std::set<std::string> found;
  if (!fs::exists(root)) return found;
  for (const auto& e : fs::recursive_directory_iterator(root)) found.insert(fs::relative(e.path(), root).string());
  return found;
}

}  // namespace

TEST(ZipExtract, FoldersFilesAndOverwrite) {
  TempDir dir;
  const std::string zip = dir.path("pkg.zip"), target = dir.path("out") + "/";
  makeZip(dir, zip, {{"course/", ""}, {"course/words.db", sampleBytes(20000)}, {"top.txt", "new"},
                     {"deep/er/file.bin", sampleBytes(3)}});
  fs::create_directories(target);
  dir.write("out/top.txt", "old and longer");

  auto r = ZipImpl().decompressFile(zip, target);
  EXPECT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.message, "Success");
  EXPECT_EQ(listTree(target), (std::set<std::string>{"course", "course/words.db", "top.txt", "deep", "deep/er",
                                                     "deep/er/file.bin"}));
  EXPECT_EQ(hex(readFile(target + "course/words.db")), hex(sampleBytes(20000)));
  EXPECT_EQ(readFile(target + "top.txt"), "new");
  EXPECT_EQ(fs::status(target + "top.txt").permissions() & fs::perms::others_read, fs::perms::others_read);
}

TEST(ZipExtract, NamesJoinTheFolderTextAsGiven) {
  TempDir dir;
  makeZip(dir, dir.path("pkg.zip"), {{"a.txt", "x"}});
  EXPECT_EQ(ZipImpl().decompressFile(dir.path("pkg.zip"), dir.path("out")).code, 0);
  EXPECT_EQ(readFile(dir.path("outa.txt")), "x");
  EXPECT_TRUE(fs::is_directory(dir.path("out")));
}

TEST(ZipExtract, EmptyArchiveAndMissingArchive) {
  TempDir dir;
  makeZip(dir, dir.path("empty.zip"), {});
  auto r = ZipImpl().decompressFile(dir.path("empty.zip"), dir.path("a/b") + "/");
  EXPECT_EQ(r.code, 0) << r.message;
  EXPECT_TRUE(fs::is_directory(dir.path("a/b")));
  EXPECT_TRUE(listTree(dir.path("a/b")).empty());

  r = ZipImpl().decompressFile(dir.path("missing.zip"), dir.path("c") + "/");
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.message, "not found src path");
  dir.write("junk.zip", "this is not an archive");
  EXPECT_EQ(ZipImpl().decompressFile(dir.path("junk.zip"), dir.path("c") + "/").message, "not found src path");
}

// Archives from outside: a bad name anywhere refuses the whole archive
// before anything is written, inside the target or out of it.
TEST(ZipExtract, UnsafeNamesWriteNothing) {
  TempDir dir;
  const std::string target = dir.path("sandbox/out") + "/";
  const std::string outside = dir.path("escaped.txt");
  // Folders of 50 characters, so that no single part passes the file
  // system's limit of 255; with the target and a terminator, 513 bytes.
  std::string longName;
  while (longName.size() + target.size() < ZipImpl::kMaxTargetPath) longName += std::string(49, 'd') + "/";
  longName.resize(ZipImpl::kMaxTargetPath - target.size());
  if (longName.back() == '/') longName.back() = 'n';
  struct Case {
    std::string badName;
    std::string message;
  } cases[] = {
      {"../../escaped.txt", "entry name leaves the target folder: ../../escaped.txt"},
      {"ok/../../../escaped.txt", "entry name leaves the target folder: ok/../../../escaped.txt"},
      {"..\\..\\escaped.txt", "entry name leaves the target folder: ..\\..\\escaped.txt"},
      {outside, "absolute entry name: " + outside},
      {"C:/escaped.txt", "absolute entry name: C:/escaped.txt"},
      {longName, "entry name too long: " + longName},
  };
  std::vector<Archive> archives;
  for (size_t i = 0; i < std::size(cases); ++i)
    archives.push_back({dir.path("bad" + std::to_string(i) + ".zip"),
                        {{"first.txt", "1"}, {cases[i].badName, "escaped"}, {"last.txt", "3"}}});
  archives.push_back({dir.path("fits.zip"), {{longName.substr(1), "fits"}}});
  makeZips(dir, archives);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].badName);
    fs::remove_all(dir.path("sandbox"));
    auto r = ZipImpl().decompressFile(archives[i].path, target);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.message, cases[i].message);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(listTree(dir.path("sandbox/out")).empty());
  }
  // One byte shorter fits the path buffer with its terminator.
  fs::remove_all(dir.path("sandbox"));
  EXPECT_EQ(ZipImpl().decompressFile(dir.path("fits.zip"), target).code, 0);
  EXPECT_EQ(readFile(target + longName.substr(1)), "fits");
}

TEST(ZipExtract, BadCrcFailsAndKeepsTheOldFile) {
  TempDir dir;
  makeZip(dir, dir.path("crc.zip"), {{"a.txt", "first"}, {"b.txt", "PAYLOAD-WITH-CRC"}}, /*stored=*/true);
  std::string bytes = readFile(dir.path("crc.zip"));
  const size_t at = bytes.find("PAYLOAD");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'X';
  dir.write("crc.zip", bytes);
  const std::string target = dir.path("out") + "/";
  fs::create_directories(target);
  dir.write("out/b.txt", "kept");

  auto r = ZipImpl().decompressFile(dir.path("crc.zip"), target);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.message, "crc error in entry: b.txt");
  EXPECT_EQ(readFile(target + "b.txt"), "kept");
  EXPECT_EQ(listTree(target), (std::set<std::string>{"a.txt", "b.txt"}));
}

// A full disk stands as a file-size limit in a child process; the write
// fails with EFBIG instead of the signal.
TEST(ZipExtract, FullDiskFailsAndLeavesNoPartialFile) {
  TempDir dir;
  makeZip(dir, dir.path("big.zip"), {{"big.bin", sampleBytes(1 << 20)}});
  const std::string target = dir.path("out") + "/";
  fs::create_directories(target);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto r = ZipImpl().decompressFile(dir.path("big.zip"), target);
    _exit(r.code == -1 && r.message == "could not write destination file: big.bin" ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(listTree(target).empty());
}
