#include "grpc-zstd/zstd_codec.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_decompressBound
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "grpc-zstd/log.h"

namespace grpc_zstd {
namespace {

constexpr unsigned char transform_key[transformed_prefix_length] = {0x2F, 0x9A, 0x41, 0xC3,
                                                                     0x5E, 0x17, 0xB8, 0x6D};
// The Zstandard frame magic (28 B5 2F FD) as it looks after the transformation.
constexpr unsigned char transformed_magic[4] = {0x28 ^ 0x2F, 0xB5 ^ 0x9A, 0x2F ^ 0x41, 0xFD ^ 0xC3};

size_t total_size(const std::vector<std::string_view>& slices) {
  size_t size = 0;
  for (auto slice : slices) size += slice.size();
  return size;
}

// Copies up to `count` leading bytes of the payload, across slice boundaries.
std::string leading_bytes(const std::vector<std::string_view>& slices, size_t count) {
  std::string head;
  for (auto slice : slices) {
    if (head.size() >= count) break;
    head.append(slice.substr(0, count - head.size()));
  }
  return head;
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
    log(log_severity::info, "zstd: compress stream error :%s", ZSTD_getErrorName(size));
    out.clear();
    return false;
  }
  out.resize(size);
  transform_payload(out);
  return true;
}

decode_status zstd_decode(const std::vector<std::string_view>& slices, size_t max_size, std::string& out) {
  out.clear();
  if (!is_transformed_frame(leading_bytes(slices, sizeof transformed_magic))) return decode_status::not_transformed;

  // One contiguous copy (left uninitialised: it is overwritten at once).
  size_t size = total_size(slices);
  std::unique_ptr<char[]> frame(new char[size]);
  size_t at = 0;
  for (auto slice : slices) {
    std::memcpy(frame.get() + at, slice.data(), slice.size());
    at += slice.size();
  }
  transform_slice(frame.get(), size, 0);

  // The bound is the declared content size for frames that carry one; it is
  // checked against the limit before anything of that size is allocated.
  unsigned long long bound = ZSTD_decompressBound(frame.get(), size);
  if (bound == ZSTD_CONTENTSIZE_ERROR) return decode_status::failed;
  if (bound > max_size) {
    log(log_severity::info, "zstd: decompressed size %llu exceeds the limit of %zu", bound, max_size);
    return decode_status::failed;
  }
  out.resize(static_cast<size_t>(bound));
  size_t produced = ZSTD_decompress(out.data(), out.size(), frame.get(), size);
  if (ZSTD_isError(produced)) {
    log(log_severity::info, "zstd: decompress error :%s", ZSTD_getErrorName(produced));
    out.clear();
    return decode_status::failed;
  }
  // A frame without a declared content size gives only an upper bound.
  if (produced != bound) {
    log(log_severity::info, "zstd:  decompress length not equal to orginal length");
    out.clear();
    return decode_status::failed;
  }
  return decode_status::ok;
}

}  // namespace grpc_zstd
