#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "FileUtil.h"

namespace fs = std::filesystem;

namespace {

class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("file-util-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static void write(const std::string& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Leftovers of a copy (temporary files) in the test folder.
  size_t entryCount() const { return std::distance(fs::directory_iterator(dir_), fs::directory_iterator()); }

  fs::path dir_;
};

}  // namespace

TEST(FileUtilPaths, ParentPath) {
  struct Case {
    const char* path;
    const char* parent;
  } cases[] = {
      // "\" and ":" are characters of names on this system.
      {"a/b/c.txt", "a/b"}, {"C:\\x", ""},        {"C:x", ""},          {"name", ""},
      {"a/b/", "a/b"},      {"a\\b/c", "a\\b"},  {"/x", ""},           {"", ""},
      {"/usr/lib", "/usr"}, {"a/b\\c:d", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.parent, FileUtil::parentPath(c.path)) << c.path;
}

TEST_F(FileUtilTest, CurrentDirectoryAndExists) {
  EXPECT_EQ(fs::current_path().string(), FileUtil::currentDirectory());
  write(path("file"), "x");
  EXPECT_TRUE(FileUtil::exists(path("file")));
  EXPECT_TRUE(FileUtil::exists(dir_.string()));
  EXPECT_FALSE(FileUtil::exists(path("missing")));
}

TEST_F(FileUtilTest, CreateDirectories) {
  write(path("file"), "x");
  fs::create_directories(path("existing"));
  struct Case {
    std::string path;
    bool result;
    const char* created;  // a directory that must exist afterwards, if any
  } cases[] = {
      {path("file"), true, nullptr},  // an existing file counts
      {path("existing/one"), true, "existing/one"},
      {path("t/u/v/"), true, "t/u/v"},
      {path("w\\x\\y"), true, "w\\x\\y"},  // one folder: "\" is no separator
      {path("file/below"), false, nullptr},
      {".", true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.result, FileUtil::createDirectories(c.path));
    if (c.created) EXPECT_TRUE(fs::is_directory(dir_ / c.created));
  }
  // With and without the trailing separator the same folders result.
  EXPECT_TRUE(FileUtil::createDirectories(path("s1/s2/")));
  EXPECT_TRUE(FileUtil::createDirectories(path("s1/s2")));
  EXPECT_TRUE(fs::is_directory(path("s1/s2")));
  EXPECT_FALSE(fs::exists(path("s1/s2/s2")));
}

TEST_F(FileUtilTest, RemoveFile) {
  write(path("file"), "x");
  fs::create_directories(path("folder"));
  EXPECT_TRUE(FileUtil::removeFile(path("file")));
  EXPECT_FALSE(fs::exists(path("file")));
  EXPECT_FALSE(FileUtil::removeFile(path("file")));
  EXPECT_FALSE(FileUtil::removeFile(path("folder")));
  EXPECT_TRUE(fs::is_directory(path("folder")));
}

TEST_F(FileUtilTest, CopyFileReplacesAndKeepsTheTargetMode) {
  const std::string big(300 * 1024 + 7, 'q');  // several buffers
  write(path("source"), big);
  write(path("target"), "old content that is longer than nothing");
  fs::permissions(path("target"), fs::perms(0754));
  EXPECT_TRUE(FileUtil::copyFile(path("source"), path("target")));
  EXPECT_EQ(big, read(path("target")));
  EXPECT_EQ(fs::perms(0754), fs::status(path("target")).permissions());

  write(path("empty"), "");
  EXPECT_TRUE(FileUtil::copyFile(path("empty"), path("target")));
  EXPECT_EQ("", read(path("target")));

  EXPECT_TRUE(FileUtil::copyFile(path("source"), path("new")));
  EXPECT_EQ(big, read(path("new")));
  EXPECT_EQ(4u, entryCount());  // source, target, empty, new: no temporaries left
}

// Secrets: new or replaced, the file ends readable by its owner alone, also
// when it was wider before or the umask is loose; a link is never followed.
TEST_F(FileUtilTest, WritePrivateFileIsTheOwnersAlone) {
  const mode_t old = ::umask(0);
  EXPECT_TRUE(FileUtil::writePrivateFile(path("new"), "secret"));
  write(path("wide"), "old");
  fs::permissions(path("wide"), fs::perms(0666));
  EXPECT_TRUE(FileUtil::writePrivateFile(path("wide"), "secret 2"));
  write(path("elsewhere"), "keep");
  fs::create_symlink(path("elsewhere"), path("link"));
  EXPECT_FALSE(FileUtil::writePrivateFile(path("link"), "through the link"));
  ::umask(old);
  EXPECT_EQ("secret", read(path("new")));
  EXPECT_EQ("secret 2", read(path("wide")));
  EXPECT_EQ("keep", read(path("elsewhere")));
  for (const char* name : {"new", "wide"}) EXPECT_EQ(fs::perms(0600), fs::status(path(name)).permissions()) << name;
  EXPECT_EQ(4u, entryCount());  // new, wide, elsewhere, link: no temporaries left
}

TEST_F(FileUtilTest, CopyFileFailuresLeaveTheTargetAlone) {
  write(path("source"), "new");
  write(path("target"), "old");
  fs::create_directories(path("folder"));
  struct Case {
    std::string source, target;
  } cases[] = {
      {path("missing"), path("target")},           // no source
      {path("source"), path("no/such/dir/target")},  // no target folder
      {path("source"), path("folder")},            // target is a folder
      {path("folder"), path("target")},            // source is a folder
      {path("source"), "/proc/version"},           // not writable, even by root
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.target);
    EXPECT_FALSE(FileUtil::copyFile(c.source, c.target));
  }
  EXPECT_EQ("old", read(path("target")));
  EXPECT_EQ(3u, entryCount());
}

TEST_F(FileUtilTest, CopyOntoAFullDeviceFails) {
  write(path("source"), std::string(100000, 'x'));
  EXPECT_FALSE(FileUtil::copyFile(path("source"), "/dev/full"));
  write(path("tiny"), "x");
  EXPECT_FALSE(FileUtil::copyFile(path("tiny"), "/dev/full"));  // noticed at close at the latest
  EXPECT_TRUE(FileUtil::copyFile(path("tiny"), "/dev/null"));
}

// A disk that fills up in the middle of a copy: the copy answers false and
// the old target is still whole. The file size limit stands in for the full
// disk; it applies to root too.
TEST_F(FileUtilTest, CopyThatRunsOutOfSpaceKeepsTheOldTarget) {
  write(path("source"), std::string(200000, 'n'));
  write(path("target"), "old launcher");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(FileUtil::copyFile(path("source"), path("target")) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "the failed copy was reported as done";
  EXPECT_EQ("old launcher", read(path("target")));
  EXPECT_EQ(2u, entryCount());
}

TEST_F(FileUtilTest, WriteFileReplacesWholeOrNotAtAll) {
  EXPECT_TRUE(FileUtil::writeFile(path("text"), "first"));
  EXPECT_EQ("first", read(path("text")));
  fs::permissions(path("text"), fs::perms(0640));
  const std::string binary("a\0b\xff", 4);
  EXPECT_TRUE(FileUtil::writeFile(path("text"), binary));
  EXPECT_EQ(binary, read(path("text")));
  EXPECT_EQ(fs::perms(0640), fs::status(path("text")).permissions());
  EXPECT_TRUE(FileUtil::writeFile(path("text"), ""));
  EXPECT_EQ("", read(path("text")));

  write(path("kept"), "old");
  fs::create_directories(path("folder"));
  EXPECT_FALSE(FileUtil::writeFile(path("folder"), "x"));
  EXPECT_FALSE(FileUtil::writeFile(path("no/such/dir/file"), "x"));
  EXPECT_FALSE(FileUtil::writeFile("/dev/full", "x"));
  const pid_t child = ::fork();  // a full disk half-way, as for copies
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(FileUtil::writeFile(path("kept"), std::string(200000, 'n')) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ("old", read(path("kept")));
  EXPECT_EQ(3u, entryCount());  // text, kept, folder: no temporaries left
}

// Links inside the tree go, what they point to outside stays.
TEST_F(FileUtilTest, RemoveTreeNeverFollowsLinks) {
  const std::string outside = path("outside");
  fs::create_directories(outside + "/deep");
  write(outside + "/keep.txt", "keep");
  write(outside + "/deep/keep.txt", "keep");
  const std::string tree = path("tree");
  fs::create_directories(tree + "/a/b/c");
  write(tree + "/a/b/c/file", "x");
  write(tree + "/top", "x");
  fs::create_directory_symlink(outside, tree + "/a/to-folder");
  fs::create_symlink(outside + "/keep.txt", tree + "/a/b/to-file");
  fs::create_symlink(path("nowhere"), tree + "/dangling");
  fs::create_directory_symlink(outside, path("link-to-outside"));

  EXPECT_FALSE(FileUtil::removeTree(path("link-to-outside")));  // a link is no folder to empty
  EXPECT_FALSE(FileUtil::removeTree(tree + "/top"));
  EXPECT_FALSE(FileUtil::removeTree(path("missing")));
  EXPECT_TRUE(FileUtil::removeTree(tree));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ("keep", read(outside + "/keep.txt"));
  EXPECT_EQ("keep", read(outside + "/deep/keep.txt"));
  EXPECT_TRUE(fs::is_symlink(path("link-to-outside")));
}
