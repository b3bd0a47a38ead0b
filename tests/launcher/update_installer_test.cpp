#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "UpdateInstaller.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

void writeTree(const fs::path& root, const Tree& tree) {
  for (const auto& [rel, content] : tree) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << content;
  }
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file below root but the update's own folder.
Tree readTree(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).generic_string();
    if (rel == "data") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) tree[rel] = readFile(it->path());
  }
  return tree;
}

const Tree kOld = {{"QUILLMAR.exe", "old client"}, {"res", "old res"}, {"LAUNCHER.exe", "old launcher"},
                   {"keep.txt", "not in the package"}, {"lib/old.so", "old lib"}};
const Tree kPackage = {{"QUILLMAR.exe", "new client"}, {"res", "new res"}, {"LAUNCHER.exe", "new launcher"},
                       {"launcher.exe", "another name"}, {"lib/sub/x.so", "new lib"}, {"added.txt", "added"}};

Tree installedTree() {
  Tree tree = kOld;
  for (const auto& [rel, content] : kPackage)
    if (rel != "LAUNCHER.exe") tree[rel] = content;
  return tree;
}

class UpdateInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::temp_directory_path() / ("update-installer-test-" + std::to_string(::getpid()));
    fs::remove_all(work_);
    writeTree(work_, kOld);
    writeTree(folders().unpacked, kPackage);
  }
  void TearDown() override { fs::remove_all(work_); }
  InstallFolders folders() const { return InstallFolders(work_.string()); }

  fs::path work_;
};

TEST_F(UpdateInstallerTest, InstallsEveryFileSubFoldersIncludedButTheUpdater) {
  const InstallResult result = installUnpacked(folders());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(readTree(work_), installedTree());
  // What was installed leaves the unpack folder; the updater stays there for
  // the client to move, and nothing of the install is left behind.
  EXPECT_EQ(readTree(folders().unpacked), (Tree{{"LAUNCHER.exe", "new launcher"}}));
  EXPECT_FALSE(fs::exists(folders().backup));
  EXPECT_FALSE(fs::exists(folders().journal));
  EXPECT_EQ(recoverInterruptedInstall(folders()), "");
}

TEST_F(UpdateInstallerTest, AFailedCopyLeavesTheOldVersionWhole) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& work)> spoil;
  };
  const Case cases[] = {
      {"a file where the package has a folder", [](const fs::path& w) { fs::remove_all(w / "lib");
                                                                       std::ofstream(w / "lib") << "in the way"; }},
      {"a folder where the package has a file", [](const fs::path& w) { fs::remove(w / "res");
                                                                       fs::create_directories(w / "res/x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.spoil(work_);
    const Tree before = readTree(work_);
    const InstallResult result = installUnpacked(folders());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("failed"), std::string::npos) << result.error;
    EXPECT_EQ(readTree(work_), before);
    EXPECT_FALSE(fs::exists(folders().journal));
  }
}

TEST_F(UpdateInstallerTest, AKillAtAnyStepLeavesTheOldOrTheNewVersionAfterTheNextStart) {
  bool sawOld = false, sawNew = false;
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE(killAt);
    TearDown();
    SetUp();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      installUnpacked(folders(), [killAt](int step) {
        if (step == killAt) ::raise(SIGKILL);
      });
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) break;  // every step passed
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string outcome = recoverInterruptedInstall(folders());
    const Tree tree = readTree(work_);
    if (outcome == "rolled back") {
      EXPECT_EQ(tree, kOld);
      sawOld = true;
    } else {
      // "" after the last step: the install had wholly ended.
      EXPECT_TRUE(outcome == "finished" || outcome.empty()) << outcome;
      EXPECT_EQ(tree, installedTree());
      sawNew = true;
    }
    EXPECT_FALSE(fs::exists(folders().journal));
    EXPECT_FALSE(fs::exists(folders().backup));
  }
  EXPECT_TRUE(sawOld && sawNew);
}

TEST_F(UpdateInstallerTest, AFileOpenForReadingKeepsItsBytesWhileReplaced) {
  std::ifstream open(work_ / "QUILLMAR.exe", std::ios::binary);
  ASSERT_TRUE(installUnpacked(folders()).ok);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(open), std::istreambuf_iterator<char>()), "old client");
  EXPECT_EQ(readFile(work_ / "QUILLMAR.exe"), "new client");
}

TEST_F(UpdateInstallerTest, ThePackageDigestIsCheckedWithSha256) {
  const fs::path package = work_ / "pc_app.zip";
  std::ofstream(package, std::ios::binary) << "abc";
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_TRUE(packageDigestMatches(package.string(), abc));
  EXPECT_TRUE(packageDigestMatches(package.string(), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(packageDigestMatches(package.string(), std::string(64, '0')));
  EXPECT_FALSE(packageDigestMatches(package.string(), ""));
  EXPECT_FALSE(packageDigestMatches((work_ / "missing.zip").string(), abc));
}

}  // namespace
