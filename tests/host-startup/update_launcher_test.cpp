/*
 * Tests updateLauncher, which moves "data/update/pc_app/LAUNCHER.exe" to "LAUNCHER.exe" in the
 * working directory. It prints one "move <source> to <target> success." or "failed." line with
 * absolute paths, and prints nothing when there is no download. Each test gets a fresh folder
 * containing the update path and runs inside it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "update_launcher.h"

namespace fs = std::filesystem;

namespace {

// Runs each test in a fresh working directory, as the client's.
class UpdateLauncher : public ::testing::Test {
 protected:
  // Any folder left behind by an earlier run with the same process id is removed first. dir_ is
  // then re-read from the working directory so the expected paths match the ones the program
  // prints.
  void SetUp() override {
    previous_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("update-launcher-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data/update/pc_app");
    fs::current_path(dir_);
    // The working directory as the program reports it (no symbolic links).
    dir_ = fs::current_path();
  }
  // The old working directory is restored before the folder is deleted.
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  static void write(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // For example, in /tmp/x the expected line is "move /tmp/x/data/update/pc_app/LAUNCHER.exe to
  // /tmp/x/LAUNCHER.exe success.\n".
  std::string line(const char* outcome) const {
    return "move " + (dir_ / "data/update/pc_app/LAUNCHER.exe").string() + " to " + (dir_ / "LAUNCHER.exe").string() +
           " " + outcome + "\n";
  }

  fs::path previous_, dir_;
};

}  // namespace

TEST_F(UpdateLauncher, MovesTheDownloadedUpdaterInPlace) {
  write("data/update/pc_app/LAUNCHER.exe", "new launcher");
  write("LAUNCHER.exe", "old launcher");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  updateLauncher();
  EXPECT_EQ(line("success."), testing::internal::GetCapturedStdout());
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ("new launcher", read("LAUNCHER.exe"));
  // After a success the source is gone.
  EXPECT_FALSE(fs::exists("data/update/pc_app/LAUNCHER.exe"));
}

TEST_F(UpdateLauncher, FirstInstallWithoutAnOldUpdater) {
  write("data/update/pc_app/LAUNCHER.exe", "new launcher");
  testing::internal::CaptureStdout();
  updateLauncher();
  EXPECT_EQ(line("success."), testing::internal::GetCapturedStdout());
  EXPECT_EQ("new launcher", read("LAUNCHER.exe"));
}

// The target cannot be written (here: a folder stands where the updater
// goes, which stops root as well): the source stays for the next start.
TEST_F(UpdateLauncher, AFailedCopyKeepsTheSource) {
  // A non-empty folder where the target goes makes the move fail. The source stays in place for
  // the next start, and the folder is left untouched.
  write("data/update/pc_app/LAUNCHER.exe", "new launcher");
  fs::create_directories("LAUNCHER.exe/inside");
  testing::internal::CaptureStdout();
  updateLauncher();
  EXPECT_EQ(line("failed."), testing::internal::GetCapturedStdout());
  EXPECT_EQ("new launcher", read("data/update/pc_app/LAUNCHER.exe"));
  EXPECT_TRUE(fs::is_directory("LAUNCHER.exe/inside"));
}

TEST_F(UpdateLauncher, NothingToDoWithoutADownload) {
  write("LAUNCHER.exe", "old launcher");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  updateLauncher();
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ("old launcher", read("LAUNCHER.exe"));
}
