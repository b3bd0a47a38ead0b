// Extraction of zip archives built with Python's zipfile module.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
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

namespace {

// Runs body in a child process and answers its exit code (77: skipped).
int inChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// Names that would write another file than the one named refuse the whole
// archive before anything is written.
TEST(ZipExtract, NulAndDuplicateNamesWriteNothing) {
  TempDir dir;
  const std::string target = dir.path("out") + "/";
  struct Case {
    std::vector<RawZipEntry> entries;
    std::string message;
  } cases[] = {
      {{rawEntry("first.txt", "1"), rawEntry(std::string("ok\0name.txt", 11), "cut")},
       "entry name holds a NUL: ok\\0name.txt"},
      {{rawEntry("a.txt", "one"), rawEntry("b.txt", "2"), rawEntry("a.txt", "other")}, "duplicate entry name: a.txt"},
      {{rawEntry("dir/", ""), rawEntry("dir/", "")}, "duplicate entry name: dir/"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].message);
    fs::remove_all(target);
    const std::string zip = dir.write("case" + std::to_string(i) + ".zip", rawZip(cases[i].entries));
    auto r = ZipImpl().decompressFile(zip, target);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.message, cases[i].message);
    EXPECT_TRUE(listTree(target).empty());
  }
}

// An entry whose header understates its size (1 MiB claimed, 1 GiB of
// zeros in about 1 MiB of data) stops at the claim. The child may write at
// most 64 MiB: a write past that fails with EFBIG and another message.
TEST(ZipExtract, RatioBombStopsAtTheDeclaredSize) {
  TempDir dir;
  const ZeroBomb bomb = deflatedZeros(1024);
  ASSERT_LT(bomb.data.size(), 2u << 20);
  RawZipEntry entry;
  entry.name = "bomb.bin";
  entry.data = bomb.data;
  entry.deflated = true;
  entry.crc = bomb.crc;
  entry.declaredSize = 1 << 20;
  const std::string zip = dir.write("bomb.zip", rawZip({rawEntry("before.txt", "kept"), entry}));
  const std::string target = dir.path("out") + "/";
  fs::create_directories(target);
  const int code = inChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64u << 20, 64u << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto r = ZipImpl().decompressFile(zip, target);
    return r.code == -1 && r.message == "entry larger than its header declares: bomb.bin" ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(listTree(target), std::set<std::string>{"before.txt"});

  // An entry that ends before its declared size is damaged too.
  const std::string shortZip = dir.write("short.zip", [] {
    RawZipEntry e = rawEntry("short.txt", "abc");
    e.declaredSize = 4;
    return rawZip({e});
  }());
  auto r = ZipImpl().decompressFile(shortZip, target);
  EXPECT_EQ(r.message, "entry smaller than its header declares: short.txt");
  EXPECT_FALSE(fs::exists(target + "short.txt"));
}

// An honest archive that declares more than the disk has free (a ratio
// bomb of 1 MiB that says it unpacks to 1 GiB) is refused before its first
// byte: on a tmpfs of 16 MiB mounted in a private mount namespace of a
// child (root only; elsewhere the test is skipped).
TEST(ZipExtract, ArchiveLargerThanTheFreeSpaceWritesNothing) {
  TempDir dir;
  const ZeroBomb zeros = deflatedZeros(1024);
  RawZipEntry big;
  big.name = "big.bin";
  big.data = zeros.data;
  big.deflated = true;
  big.crc = zeros.crc;
  big.declaredSize = 1u << 30;
  const std::string zip = dir.write("big.zip", rawZip({rawEntry("small.txt", "x"), big}));
  const std::string disk = dir.path("disk");
  fs::create_directories(disk);
  const int code = inChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16m") != 0)
      return 77;
    const std::string target = disk + "/out/";
    auto r = ZipImpl().decompressFile(zip, target);
    const bool refused = r.code == -1 && r.message.rfind("not enough disk space: the archive needs 1073741825 bytes, ", 0) == 0;
    if (!refused) fprintf(stderr, "%s\n", r.message.c_str());
    return refused && listTree(target).empty() ? 0 : 1;
  });
  if (code == 77) GTEST_SKIP() << "no tmpfs could be mounted (needs root)";
  EXPECT_EQ(code, 0);
}

TEST(ZipExtract, ExecutablesKeepTheirExecuteBits) {
  TempDir dir;
  const std::string zip = dir.write(
      "modes.zip", rawZip({rawEntry("bin/run", "#!/bin/sh\n", true, 0100755), rawEntry("plain.txt", "p", true, 0100600),
                           rawEntry("odd", "o", false, 0106777)}));
  const std::string target = dir.path("out") + "/";
  ASSERT_EQ(ZipImpl().decompressFile(zip, target).code, 0);
  const auto mode = [&](const std::string& name) { return unsigned(fs::status(target + name).permissions()); };
  EXPECT_EQ(mode("bin/run"), 0755u);
  EXPECT_EQ(mode("plain.txt"), 0644u);
  EXPECT_EQ(mode("odd"), 0755u);  // never set-id or writable by others
}
