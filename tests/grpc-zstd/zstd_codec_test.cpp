/*
 * Tests the Zstandard codec, which encodes a message into a frame whose first bytes are altered by
 * a reversible transformation and decodes such frames, given as a list of slices, under a byte
 * limit into a decode_status and an output string. Decoding answers not_transformed for input
 * without the altered header. It answers failed for damaged, trailing, multi-frame, size-less or
 * oversized frames, and ok otherwise, and it empties the output whenever it does not succeed.
 * Helpers build frames with the plain zstd library, so the tests can compare the transformation
 * with reference output and feed the decoder headers that claim huge sizes or windows. The last
 * test checks that consecutive decodes on one thread give the same answers as decodes on fresh
 * threads.
 */
#include "grpc-zstd/zstd_codec.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_messages.h"

namespace {

using grpc_zstd::decode_status;

constexpr size_t limit = grpc_zstd_test::receive_limit;
using grpc_zstd_test::sample_message;

// Every message, the empty one included, must encode; a failure is reported by the test but an
// empty frame is still returned.
std::string encoded(std::string_view plain) {
  std::string out;
  EXPECT_TRUE(grpc_zstd::zstd_encode(plain, out));
  return out;
}

// Slices come first and the limit defaults to the shared receive limit, so most calls name only
// the payload.
decode_status decode(std::vector<std::string_view> slices, std::string& out, size_t max_size = limit) {
  return grpc_zstd::zstd_decode(slices, max_size, out);
}

TEST(ZstdCodec, RoundTripsMessagesOfManySizes) {
  // Sizes of 0 and around 8 bytes probe short inputs; 1 MiB is larger than Zstandard's 128 KiB
  // block maximum, so that frame holds several blocks.
  for (size_t size : {0u, 1u, 7u, 8u, 9u, 100u, 70000u, 1u << 20}) {
    SCOPED_TRACE(size);
    std::string plain = sample_message(size), out;
    std::string frame = encoded(plain);
    ASSERT_FALSE(frame.empty());
    EXPECT_TRUE(grpc_zstd::is_transformed_frame(frame));
    ASSERT_EQ(decode({frame}, out), decode_status::ok);
    EXPECT_EQ(out, plain);
  }
}

TEST(ZstdCodec, TransformedFrameIsZstdFrameWithOnlyThePrefixChanged) {
  std::string plain = sample_message(500);
  std::string frame = encoded(plain);
  std::string reference(ZSTD_compressBound(plain.size()), '\0');
  // A one-shot library frame at level 5 is the reference; the encoder's frame must match it byte
  // for byte after the first four bytes, which holds only if it encodes with the same level and
  // frame parameters.
  reference.resize(ZSTD_compress(reference.data(), reference.size(), plain.data(), plain.size(), 5));
  ASSERT_EQ(frame.size(), reference.size());
  EXPECT_NE(frame.substr(0, 4), reference.substr(0, 4));
  EXPECT_EQ(frame.substr(4), reference.substr(4));
  // Transforming once more restores the exact library frame.
  grpc_zstd::transform_payload(frame);
  EXPECT_EQ(frame, reference);
}

TEST(ZstdCodec, TransformationOfShortPayloadStopsAtItsEndAndIsItsOwnInverse) {
  // Sizes from 0 to two past the prefix length cover payloads shorter than, equal to and longer
  // than the transformed prefix.
  for (size_t size = 0; size <= grpc_zstd::transformed_prefix_length + 2; ++size) {
    SCOPED_TRACE(size);
    // A vector of exactly `size` bytes: ASan catches any write past the end.
    std::vector<char> bytes(size, 'x');
    // Offset 0 tells the transformation that this slice begins the payload.
    grpc_zstd::transform_slice(bytes.data(), bytes.size(), 0);
    // Bytes after the prefix must be left as they were.
    for (size_t i = grpc_zstd::transformed_prefix_length; i < size; ++i) EXPECT_EQ(bytes[i], 'x');
    if (size > 0) {
      // For any nonempty payload, even one of a single byte, the first byte must change.
      EXPECT_NE(bytes[0], 'x');
    }
    // A second application with the same offset undoes the first.
    grpc_zstd::transform_slice(bytes.data(), bytes.size(), 0);
    EXPECT_EQ(bytes, std::vector<char>(size, 'x'));
  }
}

TEST(ZstdCodec, TransformationContinuesAcrossSlices) {
  std::string whole = sample_message(20), pieces = whole;
  grpc_zstd::transform_payload(whole);
  // Slices of 3 bytes, each told its offset in the payload.
  for (size_t at = 0; at < pieces.size(); at += 3)
    grpc_zstd::transform_slice(pieces.data() + at, std::min<size_t>(3, pieces.size() - at), at);
  EXPECT_EQ(pieces, whole);
}

TEST(ZstdCodec, DecodesAPayloadSplitAtEveryOffset) {
  std::string plain = sample_message(300), out;
  std::string frame = encoded(plain);
  std::string_view view(frame);
  // at runs from 0 to the frame's size inclusive, so either slice may be empty.
  for (size_t at = 0; at <= frame.size(); ++at) {
    SCOPED_TRACE(at);
    ASSERT_EQ(decode({view.substr(0, at), view.substr(at)}, out), decode_status::ok);
    ASSERT_EQ(out, plain);
  }
  // One byte per slice: the header check and the prefix span many slices.
  std::vector<std::string_view> bytes;
  for (size_t i = 0; i < frame.size(); ++i) bytes.push_back(view.substr(i, 1));
  ASSERT_EQ(decode(bytes, out), decode_status::ok);
  EXPECT_EQ(out, plain);
}

TEST(ZstdCodec, PlainMessagesAreNotTransformedFrames) {
  std::string out = "stale";
  // No slices and only empty slices both count as not transformed, rather than failed.
  EXPECT_EQ(decode({}, out), decode_status::not_transformed);
  EXPECT_EQ(decode({"", ""}, out), decode_status::not_transformed);
  EXPECT_EQ(decode({"\x0a\x05hello"}, out), decode_status::not_transformed);
  // Each not_transformed answer clears out as well.
  EXPECT_TRUE(out.empty());
}

TEST(ZstdCodec, RecognisesTheTransformedHeaderFromItsFirstBytes) {
  std::string frame = encoded("hello");
  // Every nonempty prefix of a frame, even one byte long, is recognised, so the check compares
  // only the header bytes actually present.
  for (size_t n = 1; n <= frame.size(); ++n) EXPECT_TRUE(grpc_zstd::is_transformed_frame(frame.substr(0, n))) << n;
  EXPECT_FALSE(grpc_zstd::is_transformed_frame(""));
  EXPECT_FALSE(grpc_zstd::is_transformed_frame("\x28\xb5\x2f\xfd"));  // plain Zstandard magic
  std::string wrong_third = frame.substr(0, 4);
  wrong_third[2] ^= 1;
  // The plain magic and a single flipped bit in the third byte are both refused, so every header
  // byte present is compared.
  EXPECT_FALSE(grpc_zstd::is_transformed_frame(wrong_third));
}

// A transformed frame's first byte must never start a protobuf message: the
// client tells compressed replies from plain ones by it.
TEST(ZstdCodec, TransformedFrameIsNeverAProtobufMessage) {
  std::mt19937 random(12345);
  // 2000 rounds with a fixed seed alternate between four-letter compressible text and random
  // bytes, at lengths from 0 to 2999.
  for (int round = 0; round < 2000; ++round) {
    std::string plain(random() % 3000, '\0');
    bool compressible = round % 2 == 0;
    for (auto& c : plain) c = static_cast<char>(compressible ? 'a' + random() % 4 : random());
    std::string frame = encoded(plain);
    auto first = static_cast<unsigned char>(frame[0]);
    // A protobuf tag's low three bits are its wire type, valid from 0 to 5; the field number is
    // the rest, and 0 is invalid unless bit 7 continues the varint into further bytes.
    int wire_type = first & 7;
    bool valid_tag_start = wire_type <= 5 && (first >= 0x80 || (first >> 3) != 0);
    ASSERT_FALSE(valid_tag_start) << "round " << round << " first byte " << int(first);
    google::protobuf::UnknownFieldSet fields;
    // Beyond the first byte, a protobuf parser must also reject the whole frame.
    ASSERT_FALSE(fields.ParseFromString(frame)) << "round " << round;
  }
}

std::string transformed(std::string frame) {
  // Toggles the transformation on a copy: a library frame becomes a transformed one, and an
  // encoded frame becomes the library frame again.
  grpc_zstd::transform_payload(frame);
  return frame;
}

// Zstandard's streaming interface leaves the content size out of the frame.
std::string frame_without_content_size(std::string_view plain) {
  ZSTD_CStream* stream = ZSTD_createCStream();
  // Starting the stream without a pledged size is what leaves the content size out of the header.
  ZSTD_initCStream(stream, 5);
  // One buffer with spare bytes past the bound receives both the compressed data and the end of
  // the frame; out.pos then gives the length to keep.
  std::string frame(ZSTD_compressBound(plain.size()) + 64, '\0');
  ZSTD_outBuffer out{frame.data(), frame.size(), 0};
  ZSTD_inBuffer in{plain.data(), plain.size(), 0};
  ZSTD_compressStream(stream, &out, &in);
  ZSTD_endStream(stream, &out);
  ZSTD_freeCStream(stream);
  frame.resize(out.pos);
  return frame;
}

// A frame header that declares `claimed` bytes of content, followed by a
// single one-byte raw block.
std::string frame_claiming(unsigned long long claimed) {
  std::string frame("\x28\xb5\x2f\xfd", 4);
  frame += '\xe0';  // 8-byte content size, single segment
  // The claimed size goes in lowest byte first, shifted by 0, 8, up to 56 bits.
  for (int i = 0; i < 8; ++i) frame += static_cast<char>(claimed >> (8 * i));
  frame += std::string("\x09\x00\x00", 3);  // last block, raw, 1 byte
  frame += 'x';
  return frame;
}

// A frame with a content checksum after its last block.
std::string frame_with_checksum(std::string_view plain) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 5);
  // The checksum flag appends a content checksum after the last block, which the decoder must read
  // before it looks for trailing bytes.
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  std::string frame(ZSTD_compressBound(plain.size()), '\0');
  // compress2 returns the frame's length, which trims the buffer.
  frame.resize(ZSTD_compress2(cctx, frame.data(), frame.size(), plain.data(), plain.size()));
  ZSTD_freeCCtx(cctx);
  return frame;
}

// An empty frame as the decoder reads what follows the first one: without
// the magic (header: single segment, content size 0; one empty last block).
const std::string empty_magicless_frame("\x20\x00\x01\x00\x00", 5);

TEST(ZstdCodec, OnlyOneFrameIsAccepted) {
  std::string plain = sample_message(3000);
  std::string frame = encoded(plain);
  // A checksummed frame, transformed so that the decoder accepts its header.
  std::string checked = transformed(frame_with_checksum(plain));
  struct Case {
    const char* name;
    std::string payload;
    decode_status expected;
  };
  const Case cases[] = {
      {"one frame", frame, decode_status::ok},
      {"one frame with a checksum", checked, decode_status::ok},
      {"an empty frame after it", frame + empty_magicless_frame, decode_status::failed},
      {"two empty frames after it", frame + empty_magicless_frame + empty_magicless_frame, decode_status::failed},
      {"an empty frame after a checksum", checked + empty_magicless_frame, decode_status::failed},
      {"one byte after it", frame + '\0', decode_status::failed},
      {"the frame twice", frame + frame.substr(4), decode_status::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    // Whole, and split so that the trailing bytes sit in a slice of their own.
    for (size_t cut : {c.payload.size(), frame.size()}) {
      std::string_view p(c.payload);
      std::string out;
      EXPECT_EQ(decode({p.substr(0, cut), p.substr(cut)}, out), c.expected);
      // Success must give the whole message; every failure must leave out empty.
      EXPECT_EQ(out, c.expected == decode_status::ok ? plain : "");
    }
    std::string log = testing::internal::GetCapturedStderr();
    // Each refused case must log the library's decompress error text.
    if (c.expected == decode_status::failed) EXPECT_NE(log.find("zstd: decompress error :"), std::string::npos) << log;
  }
}

TEST(ZstdCodec, RefusesBrokenOrOversizedFrames) {
  std::string plain = sample_message(5000);
  std::string frame = encoded(plain);
  std::string no_size = frame_without_content_size(plain);
  // The assertion confirms that the streaming frame really lacks a content size before the decoder
  // is asked to refuse it.
  ASSERT_EQ(ZSTD_getFrameContentSize(no_size.data(), no_size.size()), ZSTD_CONTENTSIZE_UNKNOWN);

  struct Case {
    const char* name;
    std::string payload;
    size_t max_size;
    decode_status expected;
    const char* logged;
  };
  // An empty logged text matches any log, because find of an empty string returns 0, so only some
  // cases demand a message.
  const Case cases[] = {
      {"plain zstd frame", transformed(frame), limit, decode_status::not_transformed, ""},
      {"no content size", transformed(no_size), limit, decode_status::failed,
       "zstd:  decompress length not equal to orginal length"},
      {"truncated", frame.substr(0, frame.size() - 3), limit, decode_status::failed, ""},
      {"only the magic", frame.substr(0, 4), limit, decode_status::failed, ""},
      {"part of the magic", frame.substr(0, 2), limit, decode_status::failed, ""},
      {"header cut short", frame.substr(0, 6), limit, decode_status::failed, ""},
      {"trailing bytes", frame + "xyz", limit, decode_status::failed, "zstd: decompress error :"},
      {"corrupt block", frame.substr(0, 20) + std::string(frame.size() - 20, '\x55'), limit, decode_status::failed,
       "zstd: decompress error :"},
      {"claims 8 GiB", transformed(frame_claiming(8ull << 30)), limit, decode_status::failed, "exceeds the limit"},
      {"claims 2^62 bytes", transformed(frame_claiming(1ull << 62)), limit, decode_status::failed,
       "exceeds the limit"},
      {"one byte over the limit", frame, plain.size() - 1, decode_status::failed, "exceeds the limit"},
      {"exactly the limit", frame, plain.size(), decode_status::ok, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    testing::internal::CaptureStderr();
    // The 8 GiB and 2^62 claims exceed the 4 MiB receive limit and must be refused with a limit
    // message even though the frame carries a single byte.
    EXPECT_EQ(decode({c.payload}, out, c.max_size), c.expected);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    if (c.expected != decode_status::ok) {
      // Failures must leave out untouched, still empty.
      EXPECT_TRUE(out.empty());
    }
  }
}

// A frame whose window descriptor asks for 2 GiB although it holds only
// 300 bytes in one raw block.
std::string frame_with_huge_window() {
  std::string frame("\x28\xb5\x2f\xfd", 4);
  frame += '\x40';                     // 2-byte content size, windowed
  frame += '\xa8';                     // window 2^31
  frame += std::string("\x2c\x00", 2);  // 300 = 44 + 256
  frame += std::string("\x61\x09\x00", 3);  // last block, raw, 300 bytes
  frame += std::string(300, 'w');
  return frame;
}

using decode_answer = std::pair<decode_status, std::string>;

decode_answer answer(const std::string& payload, size_t max_size) {
  // The preset text shows that each decode replaces out completely.
  std::string out = "left over";
  decode_status status = decode({payload}, out, max_size);
  return {status, out};
}

// Each thread decodes with a context of its own, so a new thread sees one
// that nothing has used before.
decode_answer answer_on_new_thread(const std::string& payload, size_t max_size) {
  decode_answer result;
  // The lambda captures by reference and join waits for it, so result is filled before it is
  // returned.
  std::thread([&] { result = answer(payload, max_size); }).join();
  return result;
}

TEST(ZstdCodec, ADecodeAnswersAsIfNothingWasDecodedBeforeOnTheSameThread) {
  std::string plain = sample_message(5000);
  std::string frame = encoded(plain);
  std::string checked = transformed(frame_with_checksum(plain));
  std::string bad_checksum = checked;
  bad_checksum.back() = static_cast<char>(bad_checksum.back() ^ 1);
  struct Case {
    const char* name;
    std::string payload;
    size_t max_size;
  };
  const Case cases[] = {
      {"good", frame, limit},
      {"corrupt block", frame.substr(0, 20) + std::string(frame.size() - 20, '\x55'), limit},
      {"good after a failure", frame, limit},
      {"truncated", frame.substr(0, frame.size() - 3), limit},
      {"wrong checksum", bad_checksum, limit},
      {"good with a checksum", checked, limit},
      {"one byte over the limit", frame, plain.size() - 1},
      {"exactly the limit", frame, plain.size()},
      {"one byte over the limit after one without", frame, plain.size() - 1},
      {"window above the library default", transformed(frame_with_huge_window()), limit},
      {"good after a huge window", frame, limit},
  };
  std::vector<decode_answer> fresh;
  testing::internal::CaptureStderr();
  // Each case runs on a thread of its own, and those answers serve as the reference for reused
  // contexts.
  for (const auto& c : cases) fresh.push_back(answer_on_new_thread(c.payload, c.max_size));
  // Only a few reference answers are pinned to fixed values; the others stand as whatever a fresh
  // context gives.
  EXPECT_EQ(fresh[0], decode_answer(decode_status::ok, plain));
  EXPECT_EQ(fresh[1], decode_answer(decode_status::failed, ""));
  EXPECT_EQ(fresh[4], decode_answer(decode_status::failed, ""));
  EXPECT_EQ(fresh[6], decode_answer(decode_status::failed, ""));

  // The same cases one after the other on one thread, forwards and backwards.
  for (bool backwards : {false, true}) {
    SCOPED_TRACE(backwards ? "backwards" : "forwards");
    std::thread([&] {
      for (size_t n = 0; n < std::size(cases); ++n) {
        // Running in reverse, with 11 cases n = 0 gives i = 10, so each case runs once after the
        // case listed before it and once after the one listed after it.
        size_t i = backwards ? std::size(cases) - 1 - n : n;
        SCOPED_TRACE(cases[i].name);
        // Matching the fresh answer shows that no failure, limit, checksum or window left behind
        // by an earlier decode changes a later one.
        EXPECT_EQ(answer(cases[i].payload, cases[i].max_size), fresh[i]);
      }
    }).join();
  }
  // The captured log is only swallowed, keeping the refusals' messages out of the test output.
  testing::internal::GetCapturedStderr();
}

}  // namespace
