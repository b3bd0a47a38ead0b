/*
 * Tests the launcher log, both its file under data/log in the working directory and its standard
 * error output. The file records carry a full date stamp, while standard error carries the time of
 * day only. initLogFile creates the folder, and each record reaches the file before the call
 * returns. The file takes DEBUG and up, and standard error takes every level. A log over 10 MiB is
 * deleted when the file is opened. A fixture gives each test an empty working directory, and
 * closeLogFile must run before that directory is removed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "LauncherLog.h"

namespace fs = std::filesystem;

namespace {

// Each test runs in a fresh working directory, as the updater does beside
// the client.
class LauncherLogTest : public ::testing::Test {
 protected:
  // The pid in the folder name keeps parallel runs apart. remove_all first clears what a killed
  // run left behind.
  void SetUp() override {
    previous_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("launcher-log-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  // The log is closed and the old directory restored before dir_ is removed.
  void TearDown() override {
    closeLogFile();
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  // Binary mode keeps any '\r'. A record holding a raw newline would split into two lines, and the
  // line counts would catch it.
  static std::vector<std::string> logLines() {
    std::ifstream in("data/log/launcher.log", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path previous_;
  fs::path dir_;
};

// File records carry a full date and time. Standard error carries only the time of day.
const std::string kFileStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";
// Any folder prefix is allowed because __FILE__ may be a full path.
const std::string kSource = R"(\S*launcher_log_test\.cpp:\d+: )";

TEST_F(LauncherLogTest, RecordsReachTheFileOneFlushedLineEachFromDebugUp) {
  // The fresh directory proves that initLogFile creates data/log itself.
  ASSERT_FALSE(fs::exists("data"));
  initLogFile();
  ASSERT_TRUE(fs::is_directory("data/log"));

  LOG_INFO("start at: %s", nowString().c_str());
  // Read while the file is still open: each record is on disk at once.
  auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(kFileStamp + " INFO  " + kSource +
                                                    R"(start at: \d+-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")))
      << lines[0];

  // TRACE goes to standard error only, so the file ends with 5 lines: start, debug, error, long
  // text and closed.
  logWrite(LOG_LEVEL_TRACE, __FILE__, __LINE__, "trace only on stderr");
  logWrite(LOG_LEVEL_DEBUG, __FILE__, __LINE__, "debug %d", 7);
  // The embedded newline comes out as a space, so no extra line can be forged into the file.
  LOG_ERROR("copy file failed: %s", "a\nforged line");
  const std::string longText(5000, 'x');
  // The 5000 characters must appear whole, not cut short.
  LOG_INFO("%s", longText.c_str());
  LOG_INFO("closed.");

  lines = logLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(kFileStamp + " DEBUG " + kSource + "debug 7"))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(kFileStamp + " ERROR " + kSource + "copy file failed: a forged line")))
      << lines[2];
  EXPECT_NE(lines[3].find(longText), std::string::npos);
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(kFileStamp + " INFO  " + kSource + "closed\\.")));
}

TEST_F(LauncherLogTest, StandardErrorGetsEveryLevelWithAShortTime) {
  testing::internal::CaptureStderr();
  logWrite(LOG_LEVEL_TRACE, __FILE__, __LINE__, "t %s", "one");
  logWrite(LOG_LEVEL_FATAL, __FILE__, __LINE__, "f");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(err, std::regex(R"(\d{2}:\d{2}:\d{2} TRACE )" + kSource + "t one\n" +
                                               R"(\d{2}:\d{2}:\d{2} FATAL )" + kSource + "f\n")))
      << err;
}

TEST_F(LauncherLogTest, OnlyALogOverTenMebibytesIsDeletedAtStart) {
  struct Case {
    std::uintmax_t size;
    bool deleted;
  };
  // 10485761 is one byte over 10 MiB and is deleted. Exactly 10485760 is kept. 5 GiB checks sizes
  // beyond 32 bits.
  for (const Case& c : {Case{10485761, true}, Case{10485760, false}, Case{5ull << 30, true}}) {
    SCOPED_TRACE(c.size);
    fs::create_directories("data/log");
    { std::ofstream("data/log/launcher.log") << "old record\n"; }
    fs::resize_file("data/log/launcher.log", c.size);  // sparse: no disk used
    initLogFile();
    LOG_INFO("new record");
    closeLogFile();
    const auto size = fs::file_size("data/log/launcher.log");
    if (c.deleted) {
      // When deleted, the file holds only the new record.
      EXPECT_LT(size, 200u);
      std::ifstream in("data/log/launcher.log");
      std::string line;
      std::getline(in, line);
      EXPECT_NE(line.find("new record"), std::string::npos);
    } else {
      // When kept, the new record is appended, so the file grows past its old size.
      EXPECT_GT(size, c.size);
    }
    fs::remove_all("data");
  }
}

TEST_F(LauncherLogTest, AnUnwritableLogFolderLeavesStandardErrorOnly) {
  { std::ofstream("data") << "a file where the folder should be"; }
  initLogFile();
  testing::internal::CaptureStderr();
  LOG_INFO("still written");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("still written"), std::string::npos);
}

// Each sink's userData points at its own counter in counts.
void countRecord(LogRecord& record) { ++*static_cast<int*>(record.userData); }

TEST(LauncherLogSinks, AThirtyThirdSinkIsRefusedAndTheFirstKeepWorking) {
  // The table is process-wide, so it is filled in a child process.
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // Adding stops at the first nonzero return. The INFO record must reach every sink exactly once
  // and the DEBUG record none. Between 31 and 32 sinks must be accepted, and never all 40.
  EXPECT_EXIT(
      {
        static int counts[40] = {};
        int added = 0;
        while (added < 40 && addLogSink(&countRecord, &counts[added], LOG_LEVEL_INFO) == 0) ++added;
        logWrite(LOG_LEVEL_INFO, __FILE__, __LINE__, "x");
        logWrite(LOG_LEVEL_DEBUG, __FILE__, __LINE__, "below the sinks' level");
        // Earlier tests of this process may hold the file sink's entry.
        bool ok = added >= 31 && added <= 32 && added < 40;
        for (int i = 0; i < added; ++i) ok = ok && counts[i] == 1;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
