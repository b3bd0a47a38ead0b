/*
 * Tests the reply codec on grpc::ByteBuffer. decode_reply must recognise and decompress a zstd
 * frame however its bytes are split into slices, must pass any other bytes through unchanged with
 * the compressed flag cleared, and must fail on a frame cut short. encode_reply's output must
 * decode back to its input.
 */
#include "grpc-zstd/byte_buffer_codec.h"

#include <grpcpp/support/slice.h>
#include <gtest/gtest.h>

#include <vector>

#include "grpc-zstd/zstd_codec.h"

namespace {

// A reply as gRPC may hand it over: the payload cut into slices of `piece`.
grpc::ByteBuffer reply_in_slices(std::string_view payload, size_t piece) {
  // Cuts the payload into slices of `piece` bytes, with a shorter last slice. A 7-byte payload
  // with piece 5 gives slices of 5 and 2, and an empty payload gives no slices at all.
  std::vector<grpc::Slice> slices;
  for (size_t at = 0; at < payload.size(); at += piece)
    slices.emplace_back(payload.data() + at, std::min(piece, payload.size() - at));
  return grpc::ByteBuffer(slices.data(), slices.size());
}

TEST(ByteBufferCodec, DecodesCompressedRepliesAndPassesPlainOnes) {
  std::string plain(3000, 'q');
  std::string frame;
  ASSERT_TRUE(grpc_zstd::zstd_encode(plain, frame));
  // Half of a valid frame has a zstd start but cannot be decompressed, so decode_reply must report
  // failure.
  std::string broken = frame.substr(0, frame.size() / 2);

  struct Case {
    const char* name;
    std::string payload;
    bool ok;
    bool compressed;
    std::string expected;
  };
  const Case cases[] = {
      {"compressed", frame, true, true, plain},
      {"plain message", "\x0a\x03" "abc", true, false, "\x0a\x03" "abc"},
      {"empty message", "", true, false, ""},
      {"broken frame", broken, false, false, ""},
  };
  for (const auto& c : cases)
    for (size_t piece : {size_t{1}, size_t{5}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + " in slices of " + std::to_string(piece));
      grpc::ByteBuffer reply = reply_in_slices(c.payload, piece);
      // Both outputs start at values no case expects, so each assertion shows that decode_reply
      // overwrote them, even on the failing case, where out ends empty and compressed ends false.
      std::string out = "stale";
      bool compressed = true;
      EXPECT_EQ(grpc_zstd::decode_reply(reply, 1 << 20, out, &compressed), c.ok);
      EXPECT_EQ(compressed, c.compressed);
      EXPECT_EQ(out, c.expected);
    }
}

TEST(ByteBufferCodec, EncodedReplyDecodesBack) {
  std::string plain = "\x0a\x05hello\x10\x01";
  grpc::ByteBuffer reply;
  EXPECT_TRUE(grpc_zstd::encode_reply(plain, reply));
  std::string out;
  bool compressed = false;
  ASSERT_TRUE(grpc_zstd::decode_reply(reply, 1 << 20, out, &compressed));
  EXPECT_TRUE(compressed);
  EXPECT_EQ(out, plain);
}

// A default ByteBuffer holds no slices, and decode_reply treats it as a valid empty plain message.
TEST(ByteBufferCodec, EmptyByteBufferIsAnEmptyPlainMessage) {
  grpc::ByteBuffer reply;
  std::string out = "stale";
  EXPECT_TRUE(grpc_zstd::decode_reply(reply, 1 << 20, out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
