/*
 * Compares Base64Impl with coreutils base64. Encoding gives lines of 72 characters and drops the
 * final line feed; decoding skips characters outside the alphabet, appends to its output and
 * reports success even for malformed text. Overloads that take a key or vector are refused.
 */
#include <gtest/gtest.h>

#include "ShellCommand.h"
#include "System.Security.Cryptopp/Base64Impl.h"

using System::Runtime::IError;
using System::Security::Cryptography::Cryptopp::Base64Impl;
using namespace crypto_test;

// Encoding equals coreutils' base64 -w 72 without its final line feed:
// lines of 72 characters, a line feed only between lines.
TEST(Base64Impl, EncodingMatchesCoreutilsWithoutFinalLineFeed) {
  struct Case {
    size_t length;
    size_t lines;
    size_t lastLine;  // characters on the last line
  };
  // Four characters per three bytes and 72 per line: 54 bytes fill one line exactly, 55 start a
  // second line of 4, and 500 bytes give 668 characters, nine full lines and 20 left over.
  const Case cases[] = {{0, 0, 0},  {1, 1, 4},  {2, 1, 4},    {3, 1, 4},   {16, 1, 24},  {54, 1, 72},
                        {55, 2, 4}, {56, 2, 4}, {108, 2, 72}, {109, 3, 4}, {500, 10, 20}};
  TempDir dir;
  Base64Impl base64;
  for (const Case& c : cases) {
    SCOPED_TRACE("bytes: " + std::to_string(c.length));
    const std::string data = sampleBytes(c.length, static_cast<unsigned>(c.length) + 7);
    dir.write("data.bin", data);
    std::string expected =
        outputOf(dir, "base64 -w 72 " + dir.path("data.bin") + " > " + dir.path("data.txt"), "data.txt");
    // Empty input makes an empty file with no line feed to strip.
    if (!expected.empty()) {
      ASSERT_EQ(expected.back(), '\n');
      expected.pop_back();
    }

    // The prefilled text must vanish: encrypt replaces its output, while decrypt appends.
    std::string text = "replaced";
    const IError e = base64.encrypt(data, text);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.message, "");
    EXPECT_EQ(text, expected);

    // Non-empty text starts one line, and each line feed adds another.
    size_t lines = text.empty() ? 0 : 1;
    size_t start = 0;
    for (size_t pos = text.find('\n'); pos != std::string::npos; pos = text.find('\n', start)) {
      EXPECT_EQ(pos - start, 72u);
      start = pos + 1;
      ++lines;
    }
    EXPECT_EQ(lines, c.lines);
    // After the loop, start marks the beginning of the last line.
    EXPECT_EQ(text.size() - start, c.lastLine);
  }
}

// Characters outside the alphabet are skipped, so wrapped, unwrapped and
// spaced-out texts decode alike; decoding appends and always succeeds.
TEST(Base64Impl, DecodingSkipsLineBreaksAndSpaces) {
  TempDir dir;
  const std::string data = sampleBytes(300, 3);
  dir.write("data.bin", data);
  const std::string wrapped =
      outputOf(dir, "base64 -w 72 " + dir.path("data.bin") + " > " + dir.path("w.txt"), "w.txt");
  const std::string flat = outputOf(dir, "base64 -w 0 " + dir.path("data.bin") + " > " + dir.path("f.txt"), "f.txt");
  std::string spaced;
  for (char c : flat) {
    spaced += c;
    // A CR LF goes in whenever the text so far has a length divisible by 7, otherwise a space, so
    // both kinds of separator fall throughout.
    spaced += (spaced.size() % 7 == 0) ? "\r\n" : " ";
  }
  Base64Impl base64;
  for (const std::string& text : {wrapped, flat, spaced}) {
    std::string out = "head:";
    const IError e = base64.decrypt(text, out);
    EXPECT_EQ(e.code, 0);
    // decrypt reports "Success" where encrypt leaves the message empty.
    EXPECT_EQ(e.message, "Success");
    EXPECT_EQ(out, "head:" + data);
  }
}

TEST(Base64Impl, MalformedInputIsNotAnError) {
  Base64Impl base64;
  // Partial groups and punctuation still return code 0.
  for (const std::string text : {"", "!!!", "QQ", "-----", "a"}) {
    std::string out;
    EXPECT_EQ(base64.decrypt(text, out).code, 0) << text;
  }
}

TEST(Base64Impl, KeyedOverloadsFail) {
  Base64Impl base64;
  std::string out;
  struct Case {
    IError error;
    std::string message;
  };
  // Only the four-argument encrypt says "Failure"; the other three give an empty message.
  const Case cases[] = {
      {base64.encrypt("data", "key", "iv", out), "Failure"},
      {base64.encrypt("data", "key", out), ""},
      {base64.decrypt("ZGF0YQ==", "key", "iv", out), ""},
      {base64.decrypt("ZGF0YQ==", "key", out), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.code, -1);
    EXPECT_EQ(c.error.message, c.message);
  }
  EXPECT_EQ(out, "");
}
