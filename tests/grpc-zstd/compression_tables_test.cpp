/*
 * Tests the compression tables. The combined numbering runs 0 to 5: the four message encodings
 * first, then stream/gzip and stream/zstdcompressor. The tests also cover that numbering's split
 * into separate message and stream numberings, the bit sets over each numbering, the interned
 * accept-encoding strings per set, and the choice of a message algorithm for a compression level.
 * Each test checks the functions against a table of expected values. The death and stderr tests
 * pin how a level beyond high is handled.
 */
#include <gtest/gtest.h>

#include <string>

#include "grpc-zstd/accept_encoding.h"
#include "grpc-zstd/compression_algorithms.h"
#include "grpc-zstd/compression_level.h"

namespace {

using namespace grpc_zstd;

// Each index is the enum value, and the name and the parser must round-trip through it.
TEST(CompressionTables, NamesAndParsersOfTheCombinedNumbering) {
  const char* names[] = {"identity",       "deflate",     "gzip",
                         "zstdcompressor", "stream/gzip", "stream/zstdcompressor"};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(algorithm_name(static_cast<algorithm>(i)), names[i]);
    EXPECT_EQ(algorithm_parse(names[i]), static_cast<algorithm>(i));
  }
  EXPECT_EQ(algorithm_parse("stream/zstdcompressor"), algorithm::stream_zstd);
  EXPECT_EQ(static_cast<int>(*algorithm_parse("stream/zstdcompressor")), 5);
  EXPECT_EQ(algorithm_name(algorithm::count), std::nullopt);
  // A value below zero is out of range just like count, and both give no name.
  EXPECT_EQ(algorithm_name(static_cast<algorithm>(-1)), std::nullopt);
  // Parsing is exact: case, trailing spaces and the bare prefix "zstd" are all rejected, and
  // "stream/deflate" has no entry.
  for (const char* unknown : {"", "zstd", "Gzip", "identity ", "stream/deflate"})
    EXPECT_EQ(algorithm_parse(unknown), std::nullopt) << unknown;
}

TEST(CompressionTables, MessageAndStreamNamesParsersAndHeaderValues) {
  const char* message_names[] = {"identity", "deflate", "gzip", "zstdcompressor"};
  for (int i = 0; i < 4; ++i) {
    auto a = static_cast<message_algorithm>(i);
    EXPECT_EQ(message_algorithm_name(a), message_names[i]);
    EXPECT_EQ(message_algorithm_parse(message_names[i]), a);
    // Unlike message_algorithm_parse, from_slice returns count (4) for an unknown name rather than
    // an empty optional.
    EXPECT_EQ(message_algorithm_from_slice(message_names[i]), a);
    EXPECT_EQ(message_encoding_header(a), header("grpc-encoding", message_names[i]));
  }
  EXPECT_EQ(message_algorithm_name(message_algorithm::count), std::nullopt);
  EXPECT_EQ(message_algorithm_parse("stream/gzip"), std::nullopt);
  EXPECT_EQ(message_algorithm_from_slice("snappy"), message_algorithm::count);
  EXPECT_EQ(static_cast<int>(message_algorithm_from_slice("snappy")), 4);
  EXPECT_EQ(message_encoding_header(message_algorithm::count), std::nullopt);

  // The stream numbering has no deflate: identity is 0, gzip 1 and zstdcompressor 2, so
  // from_slice("deflate") gives count, which is 3.
  const char* stream_names[] = {"identity", "gzip", "zstdcompressor"};
  for (int i = 0; i < 3; ++i) {
    auto a = static_cast<stream_algorithm>(i);
    EXPECT_EQ(stream_algorithm_parse(stream_names[i]), a);
    EXPECT_EQ(stream_algorithm_from_slice(stream_names[i]), a);
    EXPECT_EQ(stream_encoding_header(a), header("content-encoding", stream_names[i]));
  }
  EXPECT_EQ(stream_algorithm_parse("deflate"), std::nullopt);
  EXPECT_EQ(static_cast<int>(stream_algorithm_from_slice("deflate")), 3);
  EXPECT_EQ(stream_encoding_header(stream_algorithm::count), std::nullopt);
}

TEST(CompressionTables, BitSetConversions) {
  // 63 is 0b111111, one bit for each of the six combined algorithms.
  EXPECT_EQ(default_enabled_algorithms, 63u);
  struct Case {
    uint32_t combined, message, stream;
  };
  // combined bits: 0 identity, 1 deflate, 2 gzip, 3 zstd, 4 stream/gzip, 5 stream/zstd
  const Case cases[] = {
      {63, 15, 7}, {0, 0, 0}, {1, 1, 1}, {0b001001, 0b1001, 0b001},
      {0b010000, 0, 0b010}, {0b100000, 0, 0b100}, {0b110110, 0b0110, 0b110},
  };
  // Identity's bit 0 is shared by both sets. Combined bits 0 to 3 form the message set, and
  // combined bits 4 and 5 become stream bits 1 and 2. Example: 0b110110 gives the message set
  // 0b0110 and the stream set 0b110, and combined_set_from(0b0110, 0b110) rebuilds 0b110110.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.combined);
    EXPECT_EQ(message_set_from_combined(c.combined), c.message);
    EXPECT_EQ(stream_set_from_combined(c.combined), c.stream);
    EXPECT_EQ(combined_set_from(c.message, c.stream), c.combined);
  }
}

TEST(CompressionTables, AlgorithmConversions) {
  // A stream-only algorithm has no message part and maps to none, while a message algorithm has
  // stream part identity. Only these six pairs have a combined value.
  const message_algorithm to_message[] = {message_algorithm::none, message_algorithm::deflate,
                                          message_algorithm::gzip, message_algorithm::zstd,
                                          message_algorithm::none, message_algorithm::none};
  const stream_algorithm to_stream[] = {stream_algorithm::identity, stream_algorithm::identity,
                                        stream_algorithm::identity, stream_algorithm::identity,
                                        stream_algorithm::gzip,     stream_algorithm::zstd};
  for (int i = 0; i < 6; ++i) {
    auto a = static_cast<algorithm>(i);
    EXPECT_EQ(message_algorithm_from_combined(a), to_message[i]) << i;
    EXPECT_EQ(stream_algorithm_from_combined(a), to_stream[i]) << i;
    EXPECT_EQ(combined_algorithm_from(to_message[i], to_stream[i]), a) << i;
  }
  EXPECT_EQ(message_algorithm_from_combined(algorithm::count), message_algorithm::none);
  // A combined algorithm carries at most one non-identity part, so zstd over a gzip stream has no
  // combined value. Either count also gives none.
  EXPECT_EQ(combined_algorithm_from(message_algorithm::zstd, stream_algorithm::gzip), std::nullopt);
  EXPECT_EQ(combined_algorithm_from(message_algorithm::none, stream_algorithm::count), std::nullopt);
  EXPECT_EQ(combined_algorithm_from(message_algorithm::count, stream_algorithm::identity), std::nullopt);
}

TEST(CompressionTables, AcceptEncodingValuesAreInternedPerSet) {
  // Indexed by the message set. Names appear in numbering order, joined by commas with no spaces.
  // Set 5 (bits 0 and 2) gives "identity,gzip", and set 0 gives the empty string.
  const char* message_values[16] = {"",
                                    "identity",
                                    "deflate",
                                    "identity,deflate",
                                    "gzip",
                                    "identity,gzip",
                                    "deflate,gzip",
                                    "identity,deflate,gzip",
                                    "zstdcompressor",
                                    "identity,zstdcompressor",
                                    "deflate,zstdcompressor",
                                    "identity,deflate,zstdcompressor",
                                    "gzip,zstdcompressor",
                                    "identity,gzip,zstdcompressor",
                                    "deflate,gzip,zstdcompressor",
                                    "identity,deflate,gzip,zstdcompressor"};
  for (uint32_t set = 0; set < 16; ++set) EXPECT_EQ(message_accept_encoding(set), message_values[set]) << set;
  const char* stream_values[8] = {"", "identity", "gzip", "identity,gzip", "zstdcompressor",
                                  "identity,zstdcompressor", "gzip,zstdcompressor",
                                  "identity,gzip,zstdcompressor"};
  for (uint32_t set = 0; set < 8; ++set) EXPECT_EQ(stream_accept_encoding(set), stream_values[set]) << set;
  // Interned: the same set gives the same storage every time.
  EXPECT_EQ(message_accept_encoding(9).data(), message_accept_encoding(9).data());
  EXPECT_EQ(stream_accept_encoding(5).data(), stream_accept_encoding(5).data());
}

TEST(CompressionTables, LevelRanking) {
  using L = compression_level;
  using M = message_algorithm;
  struct Case {
    uint32_t accepted;
    M low, medium, high;
  };
  // These rows rank the accepted non-identity algorithms as gzip, zstdcompressor, deflate. Low
  // takes the first, medium the second and high the last, and when only one is accepted all three
  // levels take it. Example: 0b1011 accepts deflate and zstdcompressor, so low is zstd while
  // medium and high are deflate. The identity bit changes nothing, as 0b1001 and 0b1000 show.
  const Case cases[] = {
      {0b1111, M::gzip, M::zstd, M::deflate},  // ranking gzip, zstdcompressor, deflate
      {0b1001, M::zstd, M::zstd, M::zstd},     // identity, zstdcompressor
      {0b1000, M::zstd, M::zstd, M::zstd},
      {0b0011, M::deflate, M::deflate, M::deflate},
      {0b0111, M::gzip, M::deflate, M::deflate},
      {0b1011, M::zstd, M::deflate, M::deflate},
      {0b1101, M::gzip, M::zstd, M::zstd},
      {0b0001, M::none, M::none, M::none},  // identity only
      {0b0000, M::none, M::none, M::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accepted);
    // Level none gives none for every set in the table.
    EXPECT_EQ(message_algorithm_for_level(L::none, c.accepted), M::none);
    EXPECT_EQ(message_algorithm_for_level(L::low, c.accepted), c.low);
    EXPECT_EQ(message_algorithm_for_level(L::medium, c.accepted), c.medium);
    EXPECT_EQ(message_algorithm_for_level(L::high, c.accepted), c.high);
  }
  // Over a combined set only the message bits count.
  EXPECT_EQ(algorithm_for_level(L::high, default_enabled_algorithms), algorithm::deflate);
  // 0b110001 holds identity and the two stream bits but no message algorithm, so every level falls
  // back to none.
  EXPECT_EQ(algorithm_for_level(L::low, 0b110001), algorithm::none);
  // 0b001001 is identity plus zstdcompressor, so medium picks zstd and returns it in the combined
  // numbering.
  EXPECT_EQ(algorithm_for_level(L::medium, 0b001001), algorithm::zstd);
  EXPECT_EQ(algorithm_for_level(L::none, 63), algorithm::none);
}

TEST(CompressionTablesDeathTest, LevelAboveHighAborts) {
  // The message-level function aborts on any level past high and prints the level's number: 4 for
  // count, 42 for the cast value.
  EXPECT_DEATH(message_algorithm_for_level(compression_level::count, 15), "Unknown message compression level 4\\.");
  EXPECT_DEATH(message_algorithm_for_level(static_cast<compression_level>(42), 15),
               "Unknown message compression level 42\\.");
}

// The combined function does not abort on the same level; it logs the level to stderr and returns
// none.
TEST(CompressionTables, CombinedLevelAboveHighIsLoggedAndGivesNone) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(algorithm_for_level(compression_level::count, 63), algorithm::none);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unknown compression level: 4"), std::string::npos);
}

}  // namespace
