/*
 * Exercises message_compress and message_decompress, which turn a message given as a list of
 * slices into one output string under a chosen message_algorithm. The tests cover round trips for
 * each valid algorithm and slice size, the header each algorithm writes, the rule that zlib-based
 * output is kept only when smaller while Zstandard output is always kept, the identity and
 * out-of-range algorithms, and decoding that fails on damaged input or on output past a byte
 * limit. Compression reports whether its output is compressed and otherwise leaves the plain bytes
 * there. A failed decompression leaves the output empty.
 */
#include "grpc-zstd/message_compress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "grpc-zstd/zstd_codec.h"

#include "test_messages.h"

namespace {

using grpc_zstd::message_algorithm;
using grpc_zstd::message_compress;
using grpc_zstd::message_decompress;

constexpr size_t limit = grpc_zstd_test::receive_limit;
using grpc_zstd_test::sample_message;

// The same bytes as several slices, as a message may arrive.
std::vector<std::string_view> in_slices(std::string_view data, size_t piece) {
  std::vector<std::string_view> slices;
  // Cuts data into views of piece bytes each, the last one shorter: 10 bytes with piece 4 give
  // slices of 4, 4 and 2 bytes, and empty data gives no slices at all.
  for (size_t at = 0; at < data.size(); at += piece) slices.push_back(data.substr(at, piece));
  return slices;
}

// Runs values 0 to 3 over slices of 7 bytes, 1000 bytes and one slice larger than the whole
// 10000-byte message, so each coder must join its input across slice borders.
TEST(MessageCompress, RoundTripsEveryAlgorithmFromSlices) {
  std::string plain = sample_message(10000);
  for (int a = 0; a < 4; ++a)
    for (size_t piece : {size_t{7}, size_t{1000}, size_t{1} << 20}) {
      auto algorithm = static_cast<message_algorithm>(a);
      SCOPED_TRACE(std::to_string(a) + " in slices of " + std::to_string(piece));
      std::string compressed, restored;
      // Value 0 is the only one whose compress reports false, meaning the message goes out as it
      // is.
      EXPECT_EQ(message_compress(algorithm, in_slices(plain, piece), compressed), a != 0);
      // The compressed bytes are sliced again, so the decoders must also accept their input in
      // pieces.
      ASSERT_TRUE(message_decompress(algorithm, in_slices(compressed, piece), limit, restored));
      EXPECT_EQ(restored, plain);
    }
}

TEST(MessageCompress, FramingOfEachAlgorithm) {
  std::string plain = sample_message(2000), out;
  ASSERT_TRUE(message_compress(message_algorithm::deflate, {plain}, out));
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x78);  // zlib header
  ASSERT_TRUE(message_compress(message_algorithm::gzip, {plain}, out));
  EXPECT_EQ(out.substr(0, 2), "\x1f\x8b");  // gzip header
  ASSERT_TRUE(message_compress(message_algorithm::zstd, {plain}, out));
  EXPECT_TRUE(grpc_zstd::is_transformed_frame(out));
  // Each decoder refuses the others' framing.
  std::string gzip, restored;
  // The result is ignored here; the repetitive 2000-byte message shrank under gzip a few lines
  // earlier.
  message_compress(message_algorithm::gzip, {plain}, gzip);
  // The deflate decoder wants the zlib wrapper and the zstd decoder the transformed frame header,
  // so a gzip stream fails both.
  EXPECT_FALSE(message_decompress(message_algorithm::deflate, {gzip}, limit, restored));
  EXPECT_FALSE(message_decompress(message_algorithm::zstd, {gzip}, limit, restored));
}

TEST(MessageCompress, ZlibOutputIsUsedOnlyWhenSmallerButZstdAlways) {
  // Inputs of 0, 1 and 4 bytes, too short for zlib or gzip framing to make them any smaller.
  for (std::string plain : {std::string(), std::string("a"), std::string("\x0a\x02hi")}) {
    SCOPED_TRACE(plain.size());
    std::string out;
    // False means the output was not used and out holds the plain bytes instead.
    EXPECT_FALSE(message_compress(message_algorithm::deflate, {plain}, out));
    EXPECT_EQ(out, plain);
    EXPECT_FALSE(message_compress(message_algorithm::gzip, {plain}, out));
    EXPECT_EQ(out, plain);
    // Zstandard output goes out even when larger; the empty message becomes
    // a small frame that decodes back to nothing.
    EXPECT_TRUE(message_compress(message_algorithm::zstd, {plain}, out));
    EXPECT_GT(out.size(), plain.size());
    // The preset text shows that decompression replaces out rather than appending to it.
    std::string restored = "stale";
    ASSERT_TRUE(message_decompress(message_algorithm::zstd, {out}, limit, restored));
    EXPECT_EQ(restored, plain);
  }
}

TEST(MessageCompress, IdentityAndUnknownAlgorithms) {
  std::string plain = sample_message(300), out;
  EXPECT_FALSE(message_compress(message_algorithm::none, in_slices(plain, 10), out));
  EXPECT_EQ(out, plain);
  ASSERT_TRUE(message_decompress(message_algorithm::none, in_slices(plain, 10), limit, out));
  EXPECT_EQ(out, plain);

  // Stderr is captured so the logged complaints about both unknown values can be checked.
  testing::internal::CaptureStderr();
  // count lies one past the valid values and is logged as 4; compression then falls back to
  // sending the plain message.
  EXPECT_FALSE(message_compress(message_algorithm::count, {plain}, out));
  EXPECT_EQ(out, plain);  // sent as it is
  EXPECT_FALSE(message_decompress(static_cast<message_algorithm>(9), {plain}, limit, out));
  // A failed decode empties out, even though out still held the message from the call before.
  EXPECT_TRUE(out.empty());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("E invalid compression algorithm 4"), std::string::npos) << log;
  EXPECT_NE(log.find("E invalid compression algorithm 9"), std::string::npos) << log;
}

TEST(MessageCompress, RefusesBrokenInputAndOutputAboveTheLimit) {
  std::string plain = sample_message(50000), deflated, zstd, out;
  ASSERT_TRUE(message_compress(message_algorithm::deflate, {plain}, deflated));
  ASSERT_TRUE(message_compress(message_algorithm::zstd, {plain}, zstd));
  // Applying the transformation once more turns the frame back into ordinary Zstandard framing,
  // which the zstd decoder must refuse.
  std::string plain_zstd = zstd;
  grpc_zstd::transform_payload(plain_zstd);

  struct Case {
    const char* name;
    message_algorithm algorithm;
    std::string input;
    size_t max_size;
    bool ok;
  };
  // max_size is inclusive: the 50000-byte message decodes with a limit of exactly 50000 but not
  // with 49999.
  const Case cases[] = {
      {"deflate truncated", message_algorithm::deflate, deflated.substr(0, deflated.size() - 4), limit, false},
      {"deflate trailing garbage", message_algorithm::deflate, deflated + "xx", limit, false},
      {"deflate not zlib", message_algorithm::deflate, plain, limit, false},
      {"deflate over the limit", message_algorithm::deflate, deflated, plain.size() - 1, false},
      {"deflate at the limit", message_algorithm::deflate, deflated, plain.size(), true},
      {"zstd without transformation", message_algorithm::zstd, plain_zstd, limit, false},
      {"zstd over the limit", message_algorithm::zstd, zstd, plain.size() - 1, false},
      {"zstd plain message", message_algorithm::zstd, "\x0a\x01x", limit, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(message_decompress(c.algorithm, {c.input}, c.max_size, out), c.ok);
    testing::internal::GetCapturedStderr();
    // out still carries the previous case's result, so this checks that each failure clears it and
    // each success fills it.
    EXPECT_EQ(out.empty(), !c.ok);
  }
}

}  // namespace
