// gzip streams against the gzip command line tool.
#include <gtest/gtest.h>

#include "ShellCommand.h"
#include "System.Compression/GzipImpl.h"
#include "System.Compression/ZSTDImpl.h"

using namespace crypto_test;
using System::Compression::GzipImpl;

namespace {

// Byte copies between string and vector, for writing files and for comparing with the plain text.
std::vector<uint8_t> toVector(const std::string& s) { return {s.begin(), s.end()}; }
std::string toString(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// Text that compresses, with NULs and every byte value in it.
std::string sampleText(size_t n) {
  std::string s;
  while (s.size() < n) s += "lesson " + std::to_string(s.size() % 977) + sampleBytes(7, unsigned(s.size()));
  s.resize(n);
  return s;
}

}  // namespace

TEST(Gzip, OurStreamIsReadByGzipAndGzipNineIsReadByUs) {
  TempDir dir;
  // The last size is deflated in pieces on several threads.
  for (size_t size : {size_t(1), size_t(16384), size_t(300000), size_t(9 << 20) + 12345}) {
    SCOPED_TRACE(size);
    const std::string plain = sampleText(size);
    std::vector<uint8_t> packed;
    ASSERT_EQ(GzipImpl().compress(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), packed).code, 0);
    dir.write("ours.gz", toString(packed));
    // Comparing as a bool keeps a failure from printing megabytes of both strings.
    EXPECT_TRUE(outputOf(dir, "cd " + dir.path("") + " && gzip -dc ours.gz > back", "back") == plain);

    dir.write("plain", plain);
    const std::string theirs = outputOf(dir, "cd " + dir.path("") + " && gzip -9 -c plain > theirs.gz", "theirs.gz");
    std::vector<uint8_t> unpacked;
    auto r = GzipImpl().decompress(reinterpret_cast<const uint8_t*>(theirs.data()), theirs.size(), unpacked);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.message, "Success");
    EXPECT_EQ(toString(unpacked) == plain, true);
  }
}

TEST(Gzip, RefusalsAndFailures) {
  const std::string plain = sampleText(100000);
  std::vector<uint8_t> packed;
  ASSERT_EQ(GzipImpl().compress(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), packed).code, 0);

  struct Case {
    const char* what;
    std::vector<uint8_t> input;
    const char* message;
  };
  // Half the stream, and the stream without its last four bytes (the length trailer). Both, like
  // empty input, count as truncated, while input that is not gzip at all gives Failure.
  std::vector<uint8_t> truncated(packed.begin(), packed.begin() + packed.size() / 2);
  std::vector<uint8_t> noTrailer(packed.begin(), packed.end() - 4);
  std::vector<uint8_t> zlibWrapped = {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  const Case cases[] = {
      {"half of a stream", truncated, "truncated gzip stream"},
      {"stream without its length trailer", noTrailer, "truncated gzip stream"},
      {"empty input", {}, "truncated gzip stream"},
      {"zlib wrapper", zlibWrapped, "Failure"},
      {"text", toVector("not gzip at all"), "Failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out;
    auto r = GzipImpl().decompress(c.input.data(), c.input.size(), out);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.message, c.message);
  }

  std::vector<uint8_t> out;
  // Compressing nothing is refused as invalid input; no empty gzip stream is produced.
  auto empty = GzipImpl().compress(nullptr, 0, out);
  EXPECT_EQ(empty.code, -1);
  EXPECT_EQ(empty.message, "invalid input args");
  // The file calls report Failure for these two paths.
  EXPECT_EQ(GzipImpl().compressFile("a", "b").message, "Failure");
  EXPECT_EQ(GzipImpl().decompressFile("a", "b").message, "Failure");
}

TEST(Gzip, BytesAfterTheFirstMemberAreIgnored) {
  std::vector<uint8_t> one, two;
  const std::string a = "first member", b = "second member";
  GzipImpl().compress(reinterpret_cast<const uint8_t*>(a.data()), a.size(), one);
  GzipImpl().compress(reinterpret_cast<const uint8_t*>(b.data()), b.size(), two);
  // Two complete members back to back: decompress returns 0 with the first member's text only, and
  // the second member's bytes are dropped.
  one.insert(one.end(), two.begin(), two.end());
  std::vector<uint8_t> out;
  EXPECT_EQ(GzipImpl().decompress(one.data(), one.size(), out).code, 0);
  EXPECT_EQ(toString(out), a);
}

TEST(Zstd, EveryOperationFails) {
  System::Compression::ZSTDImpl zstd;
  std::vector<uint8_t> out;
  const uint8_t byte = 1;
  // Each of the four operations, given one byte or two file names, returns -1 with Failure.
  for (const auto& r : {zstd.compress(&byte, 1, out), zstd.decompress(&byte, 1, out), zstd.compressFile("a", "b"),
                        zstd.decompressFile("a", "b")}) {
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.message, "Failure");
  }
}
