// Line streams decoded from Zstandard bodies: lines that cross and exceed
// the 1 KiB input chunks and 5 KiB output steps, a last line without a line
// feed, several frames in one body, and corrupt or cut-off input.
#include "net/StreamState.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string frame(const std::string& text, bool checksum = true) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, checksum ? 1 : 0);
  std::string out(ZSTD_compressBound(text.size()), '\0');
  size_t n = ZSTD_compress2(cctx, out.data(), out.size(), text.data(), text.size());
  ZSTD_freeCCtx(cctx);
  out.resize(n);
  return out;
}

std::vector<std::string> readAll(StreamState& s) {
  std::vector<std::string> lines;
  while (auto line = s.nextLine()) lines.push_back(*line);
  return lines;
}

// Lines of many lengths: short ones, ones longer than an input chunk of
// compressed data would hold, and ones longer than an output step.
std::vector<std::string> mixedLines() {
  std::vector<std::string> lines;
  unsigned seed = 1;
  for (int i = 0; i < 400; ++i) {
    seed = seed * 1103515245u + 12345u;
    size_t len = i % 50 == 0 ? 12000 + i : (seed >> 8) % 300;
    std::string line = std::to_string(i) + ":";
    for (size_t j = 0; j < len; ++j) line += char('a' + ((seed >> (j % 16)) + j * 31) % 26);
    lines.push_back(line + "\n");
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l;
  return s;
}

}  // namespace

TEST(StreamState, LinesOfEveryLengthComeBackWhole) {
  auto lines = mixedLines();
  StreamState s;
  s.setCompressed(frame(joined(lines)));
  EXPECT_EQ(readAll(s), lines);
  EXPECT_TRUE(s.usedUp());
  EXPECT_FALSE(s.nextLine());
}

TEST(StreamState, TheLastLineWithoutALineFeedIsReturnedAtTheEnd) {
  StreamState s;
  s.setCompressed(frame("one\ntwo\nthree\nfragment"));
  EXPECT_EQ(readAll(s), (std::vector<std::string>{"one\n", "two\n", "three\n", "fragment"}));
}

TEST(StreamState, SeveralFramesInOneBodyAreAllRead) {
  auto lines = mixedLines();
  std::string text = joined(lines);
  // The cut falls inside a line, and small frames share input chunks.
  std::string body = frame(text.substr(0, text.size() / 3)) + frame("") + frame(text.substr(text.size() / 3, 10)) +
                     frame(text.substr(text.size() / 3 + 10));
  StreamState s;
  s.setCompressed(body);
  EXPECT_EQ(readAll(s), lines);
}

TEST(StreamState, CorruptAndCutOffInputAreReportedAfterTheGoodLines) {
  std::string text = joined(mixedLines());
  std::string good = frame("first\nsecond\n");
  std::string damaged = frame(text);
  for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 8; ++i) damaged[i] = char(damaged[i] ^ 0x5a);
  struct Case {
    std::string name, body;
  } cases[] = {
      {"altered bytes", good + damaged},
      {"not compressed at all", good + "plain text\n"},
      {"cut off", good + frame(text).substr(0, 500)},
  };
  for (auto& c : cases) {
    StreamState s;
    s.setCompressed(c.body);
    EXPECT_EQ(s.nextLine(), "first\n") << c.name;
    EXPECT_EQ(s.nextLine(), "second\n") << c.name;
    std::optional<std::string> line;
    try {
      while ((line = s.nextLine())) {
      }
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("corrupt line stream"), std::string::npos) << c.name;
    }
    EXPECT_THROW(s.nextLine(), std::runtime_error) << c.name;
  }
}

TEST(StreamState, AnEmptyBodyHasNoLines) {
  StreamState s;
  s.setCompressed("");
  EXPECT_FALSE(s.nextLine());
  EXPECT_TRUE(s.usedUp());
}
