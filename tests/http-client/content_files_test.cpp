// The content service's files: byte ranges (players seek in lesson videos),
// the throttled copy that starves a stream, and names that are not files.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "content_service_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds a fixed byte sequence of the given length, so the file written in SetUpTestSuite and the
// expected bodies in the tests come from the same function and compare byte for byte.
std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 31 + i / 256) & 0xff);
  return bytes;
}

class ContentFilesTest : public ::testing::Test {
 protected:
  // Runs once for the suite. The process id in the folder name keeps parallel runs apart. The
  // 30000-byte clip is written before the service starts, and the empty "sub" folder exists only
  // for the not-found test.
  static void SetUpTestSuite() {
    folder_ = std::filesystem::temp_directory_path() / ("qm-content-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_ / "video" / "sub");
    std::ofstream(folder_ / "video" / "clip.mp4", std::ios::binary) << pattern(30000);
    service_ = new ContentServiceProcess(folder_.string());
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
    std::filesystem::remove_all(folder_);
  }
  // Makes a fresh client for each call; the 30-second read timeout leaves room for the slowest
  // throttled answer.
  static httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
    httplib::Client client("127.0.0.1", service_->port());
    client.set_read_timeout(30);
    return client.Get(path, headers);
  }

  static std::filesystem::path folder_;
  static ContentServiceProcess* service_;
};

std::filesystem::path ContentFilesTest::folder_;
ContentServiceProcess* ContentFilesTest::service_ = nullptr;

TEST_F(ContentFilesTest, PlainAndThrottledFilesAnswerByteRanges) {
  const std::string whole = pattern(30000);
  // The plain and the throttled route must answer the same ranges. The inclusive range 1000-2999
  // is 2000 bytes, and the open-ended 29000- is the last 1000 bytes of the 30000.
  for (const char* path : {"/files/video/clip.mp4", "/throttled/20000/files/video/clip.mp4"}) {
    auto range = get(path, {{"Range", "bytes=1000-2999"}});
    ASSERT_TRUE(range) << path;
    EXPECT_EQ(206, range->status) << path;
    EXPECT_EQ("bytes 1000-2999/30000", range->get_header_value("Content-Range")) << path;
    EXPECT_EQ(whole.substr(1000, 2000), range->body) << path;
    auto tail = get(path, {{"Range", "bytes=29000-"}});
    ASSERT_TRUE(tail) << path;
    EXPECT_EQ(whole.substr(29000), tail->body) << path;
  }
  auto all = get("/files/video/clip.mp4");
  ASSERT_TRUE(all);
  EXPECT_EQ(200, all->status);
  EXPECT_EQ(whole, all->body);
}

// 3000 bytes at 5000 bytes a second come in pieces of 500 every 100 ms.
TEST_F(ContentFilesTest, TheThrottledCopyTricklesAtItsRate) {
  const auto start = Clock::now();
  auto slow = get("/throttled/5000/files/video/clip.mp4", {{"Range", "bytes=0-2999"}});
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  ASSERT_TRUE(slow);
  EXPECT_EQ(pattern(30000).substr(0, 3000), slow->body);
  // Six pieces of 500 bytes end no earlier than 500 ms if the first goes out at once. Only this
  // lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(took, 500);
}

TEST_F(ContentFilesTest, FoldersMissingAndClimbingNamesAreNotFound) {
  // Every name must give 404: the folder with and without a trailing slash, the folder through the
  // throttled route, a missing file, and names containing "..", even one whose target is the
  // existing clip.
  for (const char* path : {"/files/video/sub", "/files/video/", "/throttled/1000/files/video/sub", "/files/video/none.mp4",
                           "/files/video/sub/../clip.mp4", "/throttled/1000/files/video/.."}) {
    auto res = get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(404, res->status) << path;
  }
}

}  // namespace
