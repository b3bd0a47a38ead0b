// Line streams decoded from Zstandard bodies: lines that cross and exceed
// the 1 KiB input chunks and 5 KiB output steps, a last line without a line
// feed, several frames in one body, corrupt or cut-off input, the output
// step's boundary and the bound on a line's length.
#include "net/StreamState.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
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

namespace {

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// A frame of `size` copies of `byte`, compressed a piece at a time so that
// a gigabyte never sits in memory.
std::string repeatedFrame(char byte, size_t size) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  std::string piece(1 << 20, byte), out;
  std::vector<char> buffer(ZSTD_CStreamOutSize());
  for (size_t left = size;;) {
    size_t n = std::min(left, piece.size());
    left -= n;
    ZSTD_EndDirective mode = left == 0 ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer in{piece.data(), n, 0};
    size_t remaining;
    do {
      ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
      remaining = ZSTD_compressStream2(cctx, &o, &in, mode);
      out.append(buffer.data(), o.pos);
    } while (mode == ZSTD_e_end ? remaining != 0 : in.pos < in.size);
    if (left == 0) break;
  }
  ZSTD_freeCCtx(cctx);
  return out;
}

std::string errorOf(StreamState& s) {
  try {
    while (s.nextLine()) {
    }
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// A stream whose last decoding step fills the 5,120-byte output step
// exactly is complete; the steps just below and above it too.
TEST(StreamState, TheOutputStepBoundaryEndsTheStreamCleanly) {
  // Seen from a real server: 5,120 bytes "x" in one frame with a checksum.
  StreamState seen;
  seen.setCompressed(fromHex("28b52ffd04584d00001078780100fbd3032cc5ae9ea3"));
  EXPECT_EQ(seen.nextLine(), std::string(5120, 'x'));
  EXPECT_EQ(seen.nextLine(), std::nullopt);
  EXPECT_TRUE(seen.usedUp());

  for (size_t steps : {1, 2, 3}) {
    for (long off : {-1, 0, 1}) {
      size_t size = steps * 5120 + off;
      for (bool checksum : {true, false}) {
        for (bool endsWithFeed : {true, false}) {
          std::string text(size, 'y');
          for (size_t i = 99; i < size; i += 100) text[i] = '\n';
          text.back() = endsWithFeed ? '\n' : 'z';
          std::vector<std::string> lines;
          for (size_t start = 0; start < text.size();) {
            size_t feed = text.find('\n', start);
            size_t end = feed == std::string::npos ? text.size() : feed + 1;
            lines.push_back(text.substr(start, end - start));
            start = end;
          }
          std::string name = std::to_string(size) + (checksum ? " checksum" : "") + (endsWithFeed ? " feed" : "");
          StreamState s;
          s.setCompressed(frame(text, checksum));
          try {
            EXPECT_EQ(readAll(s), lines) << name;
          } catch (const std::exception& e) {
            ADD_FAILURE() << name << ": " << e.what();
          }
          // A second frame after the exactly full one is read too.
          StreamState two;
          two.setCompressed(frame(text, checksum) + frame("after\n", checksum));
          try {
            auto all = readAll(two);
            std::string got;
            for (auto& l : all) got += l;
            EXPECT_EQ(got, text + "after\n") << name;
          } catch (const std::exception& e) {
            ADD_FAILURE() << name << " + frame: " << e.what();
          }
        }
      }
    }
  }
}

// A line may be kMaxLineBytes long; one byte more is refused, and so is a
// line of a gigabyte, decoded no further than the bound.
TEST(StreamState, ALineLongerThanTheBoundIsRefused) {
  const size_t bound = StreamState::kMaxLineBytes;
  StreamState atBound;
  atBound.setCompressed(frame("first\n" + std::string(bound, 'x') + "\nlast\n"));
  EXPECT_EQ(atBound.nextLine(), "first\n");
  EXPECT_EQ(atBound.nextLine(), std::string(bound, 'x') + "\n");
  EXPECT_EQ(atBound.nextLine(), "last\n");
  EXPECT_EQ(atBound.nextLine(), std::nullopt);

  struct Case {
    std::string name, body;
  } cases[] = {
      {"one byte past the bound", frame("first\n" + std::string(bound + 1, 'x') + "\nlast\n")},
      {"one byte past the bound, no line feed", frame("first\n" + std::string(bound + 1, 'x'))},
      {"a gigabyte", frame("first\n") + repeatedFrame('x', size_t(1) << 30)},
  };
  for (auto& c : cases) {
    StreamState s;
    s.setCompressed(c.body);
    EXPECT_EQ(s.nextLine(), "first\n") << c.name;
    EXPECT_EQ(errorOf(s), "line stream: a line longer than " + std::to_string(bound) + " bytes") << c.name;
    EXPECT_THROW(s.nextLine(), std::runtime_error) << c.name;
  }
}

// Lines of a MiB, each spread over hundreds of output steps, come back whole
// and the handed-out text is dropped as reading goes on.
TEST(StreamState, LongLinesWithinTheBoundComeBackWhole) {
  std::string line(size_t(1) << 20, 'q');
  line.back() = '\n';
  std::string text;
  for (int i = 0; i < 64; ++i) text += line;
  StreamState s;
  s.setCompressed(frame(text));
  int count = 0;
  while (auto l = s.nextLine()) {
    ASSERT_EQ(*l, line);
    ++count;
  }
  EXPECT_EQ(count, 64);
}

namespace {

// Batches of at least `atLeast` bytes until the end; "!" + the error text
// stands for a batch that threw.
std::vector<std::string> readBatches(StreamState& s, size_t atLeast) {
  std::vector<std::string> batches;
  try {
    while (auto batch = s.nextLines(atLeast)) batches.push_back(*batch);
  } catch (const std::runtime_error& e) {
    batches.push_back("!" + std::string(e.what()).substr(0, 19));
  }
  return batches;
}

std::string tenByteLines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "line-" + std::to_string(1000 + i) + "\n";
  return text;
}

}  // namespace

TEST(StreamState, BatchesHoldWholeLinesUpToTheirSize) {
  const std::string ten = tenByteLines(10), eleven = tenByteLines(11);
  struct Case {
    std::string name, body;
    std::vector<std::string> batches;
  } cases[] = {
      {"empty body", "", {}},
      {"exactly one batch", frame(ten), {ten}},
      {"one line past a batch", frame(eleven), {ten, eleven.substr(100)}},
      {"a line crossing the size stays whole", frame(tenByteLines(9) + std::string(15, 'x') + "\nlast\n"),
       {tenByteLines(9) + std::string(15, 'x') + "\n", "last\n"}},
      {"the last piece without a line feed ends its batch", frame(tenByteLines(3) + "tail"),
       {tenByteLines(3) + "tail"}},
      {"the good lines, then the error at the next call", frame(tenByteLines(5)) + "plain text\n",
       {tenByteLines(5), "!corrupt line stream"}},
      {"a full batch, then the error", frame(ten) + "plain text\n", {ten, "!corrupt line stream"}},
  };
  for (auto& c : cases) {
    StreamState s;
    s.setCompressed(c.body);
    EXPECT_EQ(readBatches(s, 100), c.batches) << c.name;
    if (c.batches.empty() || c.batches.back()[0] != '!') EXPECT_FALSE(s.nextLines(100)) << c.name;
    else EXPECT_THROW(s.nextLines(100), std::runtime_error) << c.name;
  }
}

TEST(StreamState, BatchesOfAnySizeJoinToTheWholeText) {
  auto lines = mixedLines();
  const std::string text = joined(lines) + "tail";
  for (size_t atLeast : {size_t(1), size_t(4096), size_t(1) << 20}) {
    StreamState s;
    s.setCompressed(frame(text.substr(0, 7000)) + frame(text.substr(7000)));
    std::string read;
    size_t batches = 0;
    while (auto batch = s.nextLines(atLeast)) {
      read += *batch;
      ++batches;
    }
    EXPECT_EQ(read, text) << atLeast;
    if (atLeast == 1) EXPECT_EQ(batches, lines.size() + 1);
    EXPECT_TRUE(s.usedUp()) << atLeast;
  }
}
