/*
 * Tests read_incoming_message, which takes the grpc-encoding value, the compressed flag and the
 * payload. It must return the payload unchanged when the flag is clear, or when the encoding is
 * identity or an unknown name, which it logs. It must decompress zstdcompressor and gzip payloads,
 * and it must fail with a logged error on a payload that cannot be decompressed.
 */
#include "grpc-zstd/incoming_message.h"

#include <gtest/gtest.h>

#include <string>

#include "grpc-zstd/message_compress.h"
#include "grpc-zstd/zstd_codec.h"
#include "test_messages.h"

namespace {

using grpc_zstd::message_algorithm;

TEST(IncomingMessage, FlagAndEncodingHeaderDecideHowToRead) {
  std::string plain = grpc_zstd_test::sample_message(3000), zstd, gzip;
  ASSERT_TRUE(grpc_zstd::message_compress(message_algorithm::zstd, {plain}, zstd));
  ASSERT_TRUE(grpc_zstd::message_compress(message_algorithm::gzip, {plain}, gzip));
  // transform_payload changes a copy of the compressed zstd payload in place, and
  // read_incoming_message must reject that copy with the decompression error.
  std::string untransformed = zstd;
  grpc_zstd::transform_payload(untransformed);

  struct Case {
    const char* name;
    const char* encoding;
    bool flag;
    std::string payload;
    bool ok;
    std::string expected;
    const char* logged;
  };
  const Case cases[] = {
      {"flag clear", "zstdcompressor", false, plain, true, plain, ""},
      {"zstdcompressor", "zstdcompressor", true, zstd, true, plain, ""},
      {"gzip", "gzip", true, gzip, true, plain, ""},
      {"identity", "identity", true, plain, true, plain, ""},
      {"unknown encoding", "snappy", true, plain, true, plain,
       "Invalid incoming message compression algorithm: 'snappy'. Interpreting incoming data as uncompressed."},
      {"untransformed frame", "zstdcompressor", true, untransformed, false, "",
       "Unexpected error decompressing data for algorithm with enum value '3'."},
      {"broken gzip", "gzip", true, gzip.substr(0, 30), false, "",
       "Unexpected error decompressing data for algorithm with enum value '2'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    // Stderr is captured around each single call. Cases that expect "" match any log, because
    // find("") returns 0.
    testing::internal::CaptureStderr();
    EXPECT_EQ(grpc_zstd::read_incoming_message(c.encoding, c.flag, {c.payload}, grpc_zstd_test::receive_limit, out),
              c.ok);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, c.expected);
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
}

}  // namespace
