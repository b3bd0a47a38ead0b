#include "grpc-zstd/zstd_codec.h"

#define ZSTD_STATIC_LINKING_ONLY  // magicless frames
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "grpc-zstd/log.h"

namespace grpc_zstd {
namespace {

constexpr unsigned char transform_key[transformed_prefix_length] = {0x2F, 0x9A, 0x41, 0xC3};
// The Zstandard frame magic (28 B5 2F FD) as it looks after the transformation.
constexpr unsigned char transformed_magic[transformed_prefix_length] = {0x28 ^ 0x2F, 0xB5 ^ 0x9A, 0x2F ^ 0x41,
                                                                        0xFD ^ 0xC3};

// Copies up to `count` leading bytes of the payload, across slice boundaries.
std::string leading_bytes(const std::vector<std::string_view>& slices, size_t count) {
  std::string head;
  for (auto slice : slices) {
    if (head.size() >= count) break;
    head.append(slice.substr(0, count - head.size()));
  }
  return head;
}

// The payload after its first `skip` bytes as one contiguous view: the slice
// itself when only one slice holds data there, otherwise a copy in `storage`.
std::string_view contiguous_rest(const std::vector<std::string_view>& slices, size_t skip,
                                 std::unique_ptr<char[]>& storage) {
  std::vector<std::string_view> rest;
  size_t size = 0;
  for (auto slice : slices) {
    size_t dropped = std::min(skip, slice.size());
    skip -= dropped;
    if (slice.size() > dropped) {
      rest.push_back(slice.substr(dropped));
      size += rest.back().size();
    }
  }
  if (rest.empty()) return {};
  if (rest.size() == 1) return rest.front();
  storage.reset(new char[size]);  // left uninitialised: overwritten at once
  size_t at = 0;
  for (auto piece : rest) {
    std::memcpy(storage.get() + at, piece.data(), piece.size());
    at += piece.size();
  }
  return {storage.get(), size};
}

// The length of the magicless frame at the start of `frame`, walking its
// block headers; 0 when the frame is cut short or has a reserved block type
// (Zstandard itself then reports the error).
size_t first_frame_length(std::string_view frame, const ZSTD_frameHeader& header) {
  constexpr unsigned block_header_length = 3, rle_block = 1, reserved_block = 3, checksum_length = 4;
  size_t at = header.headerSize;
  for (;;) {
    if (frame.size() - at < block_header_length) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(frame.data() + at);
    const uint32_t block = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    const unsigned type = (block >> 1) & 3;
    if (type == reserved_block) return 0;
    const size_t body = type == rle_block ? 1 : block >> 3;
    if (frame.size() - at - block_header_length < body) return 0;
    at += block_header_length + body;
    if (block & 1) break;  // last block
  }
  if (header.checksumFlag) {
    if (frame.size() - at < checksum_length) return 0;
    at += checksum_length;
  }
  return at;
}

struct dctx_deleter {
  void operator()(ZSTD_DCtx* dctx) const { ZSTD_freeDCtx(dctx); }
};

// A decompression context is large (about 160 KB) and every reply needs one,
// so each thread keeps its own. It is reset to the library defaults before
// every use, so neither the parameters nor the state a failed decode left
// behind carry over to the next payload.
ZSTD_DCtx* magicless_dctx() {
  thread_local std::unique_ptr<ZSTD_DCtx, dctx_deleter> dctx;
  if (!dctx) dctx.reset(ZSTD_createDCtx());
  if (!dctx || ZSTD_isError(ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_and_parameters)) ||
      ZSTD_isError(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_format, ZSTD_f_zstd1_magicless)))
    return nullptr;
  return dctx.get();
}

}  // namespace

void transform_slice(char* data, size_t size, size_t offset) {
  for (size_t i = 0; i < size && offset + i < transformed_prefix_length; ++i)
    data[i] = static_cast<char>(static_cast<unsigned char>(data[i]) ^ transform_key[offset + i]);
}

void transform_payload(std::string& payload) { transform_slice(payload.data(), payload.size(), 0); }

bool is_transformed_frame(std::string_view head) {
  if (head.empty()) return false;
  size_t n = std::min(head.size(), sizeof transformed_magic);
  return std::memcmp(head.data(), transformed_magic, n) == 0;
}

bool zstd_encode(std::string_view plain, std::string& out) {
  // Resizing without clearing first only fills bytes beyond the old size.
  out.resize(ZSTD_compressBound(plain.size()));
  size_t size = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), zstd_level);
  if (ZSTD_isError(size)) {
    log_line(log_severity::info, "zstd: compress stream error :%s", ZSTD_getErrorName(size));
    out.clear();
    return false;
  }
  out.resize(size);
  transform_payload(out);
  return true;
}

namespace {

// Decodes a payload whose leading bytes are the transformed magic. `out` is
// not cleared first: resizing then only fills bytes beyond its old size.
decode_status decode_transformed(const std::vector<std::string_view>& slices, size_t max_size, std::string& out) {

  // Undoing the transformation would give back exactly the magic, which the
  // check above has seen; the rest is the frame without its magic.
  std::unique_ptr<char[]> storage;
  std::string_view frame = contiguous_rest(slices, transformed_prefix_length, storage);

  // The declared content size is checked against the limit before anything
  // of that size is allocated.
  ZSTD_frameHeader header;
  size_t header_result = ZSTD_getFrameHeader_advanced(&header, frame.data(), frame.size(), ZSTD_f_zstd1_magicless);
  if (ZSTD_isError(header_result)) {
    log_line(log_severity::info, "zstd: decompress error :%s", ZSTD_getErrorName(header_result));
    return decode_status::failed;
  }
  if (header_result != 0) return decode_status::failed;  // header cut short
  if (header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) {
    // Only an upper bound could be known, and the decompressed length could
    // never be checked against it.
    log_line(log_severity::info, "zstd:  decompress length not equal to orginal length");
    return decode_status::failed;
  }
  if (header.frameContentSize > max_size) {
    log_line(log_severity::info, "zstd: decompressed size %llu exceeds the limit of %zu", header.frameContentSize,
        max_size);
    return decode_status::failed;
  }

  // Zstandard would decode further frames after the first (an empty one
  // adds nothing to the length), so anything after it is refused here.
  const size_t length = first_frame_length(frame, header);
  if (length != 0 && length != frame.size()) {
    log_line(log_severity::info, "zstd: decompress error :%s", ZSTD_getErrorString(ZSTD_error_srcSize_wrong));
    return decode_status::failed;
  }

  ZSTD_DCtx* dctx = magicless_dctx();
  if (!dctx) return decode_status::failed;
  out.resize(static_cast<size_t>(header.frameContentSize));
  size_t produced = ZSTD_decompressDCtx(dctx, out.data(), out.size(), frame.data(), frame.size());
  if (ZSTD_isError(produced)) {
    log_line(log_severity::info, "zstd: decompress error :%s", ZSTD_getErrorName(produced));
    return decode_status::failed;
  }
  if (produced != header.frameContentSize) {
    log_line(log_severity::info, "zstd:  decompress length not equal to orginal length");
    return decode_status::failed;
  }
  return decode_status::ok;
}

}  // namespace

decode_status zstd_decode(const std::vector<std::string_view>& slices, size_t max_size, std::string& out) {
  std::string head = leading_bytes(slices, transformed_prefix_length);
  decode_status status = !is_transformed_frame(head)                  ? decode_status::not_transformed
                         : head.size() < transformed_prefix_length ? decode_status::failed
                                                                     : decode_transformed(slices, max_size, out);
  if (status != decode_status::ok) out.clear();
  return status;
}

}  // namespace grpc_zstd
