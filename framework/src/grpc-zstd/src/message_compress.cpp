/*
 * Compresses and decompresses a message held in one or more slices with deflate, gzip or the zstd
 * codec. zlib work runs through one loop shared by deflate and inflate that drains output in fixed
 * blocks, and compression falls back to the concatenated input whenever it fails or would not
 * shrink the message.
 */
#include "grpc-zstd/message_compress.h"

#include <zlib.h>

#include <climits>

#include "grpc-zstd/log.h"
#include "grpc-zstd/zstd_codec.h"

namespace grpc_zstd {
namespace {

constexpr size_t output_block_size = 1024;

// Sizes the string once so appending the slices never reallocates.
std::string concatenate(const std::vector<std::string_view>& input) {
  std::string all;
  size_t size = 0;
  for (auto slice : input) size += slice.size();
  all.reserve(size);
  for (auto slice : input) all.append(slice);
  return all;
}

// Runs deflate or inflate over the slices, finishing with the last one. An
// empty input produces nothing and succeeds.
template <typename Flate>
bool zlib_body(z_stream& zs, const std::vector<std::string_view>& input, size_t max_size, std::string& out,
               Flate flate) {
  int r = Z_STREAM_END;
  char block[output_block_size];
  for (size_t i = 0; i < input.size(); ++i) {
    // Only the last slice asks zlib to finish the stream; earlier ones are fed without flushing.
    int flush = i + 1 == input.size() ? Z_FINISH : Z_NO_FLUSH;
    // avail_in is a uInt, so a larger slice could not be described to zlib.
    if (input[i].size() > UINT_MAX) return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input[i].data()));
    zs.avail_in = static_cast<uInt>(input[i].size());
    // Keeps calling while zlib fills the whole block, since more output may still be waiting.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(block);
      zs.avail_out = sizeof block;
      r = flate(&zs, flush);
      // Z_BUF_ERROR only means no progress was possible this round, so it is not treated as
      // failure.
      if (r < 0 && r != Z_BUF_ERROR) {
        log_line(log_severity::info, "zlib error (%d)", r);
        return false;
      }
      size_t produced = sizeof block - zs.avail_out;
      // The limit is checked before appending, so out never grows past max_size.
      if (out.size() + produced > max_size) {
        log_line(log_severity::info, "zlib: output exceeds the limit of %zu", max_size);
        return false;
      }
      out.append(block, produced);
    } while (zs.avail_out == 0);
    if (zs.avail_in) {
      log_line(log_severity::info, "zlib: not all input consumed");
      return false;
    }
  }
  if (r != Z_STREAM_END) {
    log_line(log_severity::info, "zlib: Data error");
    return false;
  }
  return true;
}

// Adding 16 to zlib's 15 window bits selects the gzip wrapper instead of the zlib one:
// window_bits(true) is 31.
int window_bits(bool gzip) { return 15 | (gzip ? 16 : 0); }

bool zlib_compress(const std::vector<std::string_view>& input, std::string& out, bool gzip) {
  size_t input_size = 0;
  for (auto slice : input) input_size += slice.size();
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits(gzip), 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  // Output that is not smaller than the input counts as failure: empty input produces nothing and
  // 0 < 0 fails, so the caller sends it plain.
  bool ok = zlib_body(zs, input, SIZE_MAX, out, deflate) && out.size() < input_size;
  deflateEnd(&zs);
  return ok;
}

bool zlib_decompress(const std::vector<std::string_view>& input, size_t max_size, std::string& out, bool gzip) {
  z_stream zs{};
  if (inflateInit2(&zs, window_bits(gzip)) != Z_OK) return false;
  bool ok = zlib_body(zs, input, max_size, out, inflate);
  inflateEnd(&zs);
  return ok;
}

}  // namespace

bool message_compress(message_algorithm algorithm, const std::vector<std::string_view>& input, std::string& out) {
  out.clear();
  bool compressed = false;
  switch (algorithm) {
    case message_algorithm::none: break;
    case message_algorithm::deflate: compressed = zlib_compress(input, out, false); break;
    case message_algorithm::gzip: compressed = zlib_compress(input, out, true); break;
    case message_algorithm::zstd:
      // A single slice is encoded where it lies without first being copied.
      compressed = input.size() == 1 ? zstd_encode(input[0], out) : zstd_encode(concatenate(input), out);
      break;
    default: log_line(log_severity::error, "invalid compression algorithm %d", static_cast<int>(algorithm));
  }
  // On none, an unknown algorithm or any failure, out holds the plain bytes.
  if (!compressed) out = concatenate(input);
  return compressed;
}

bool message_decompress(message_algorithm algorithm, const std::vector<std::string_view>& input, size_t max_size,
                        std::string& out) {
  out.clear();
  bool ok = false;
  switch (algorithm) {
    case message_algorithm::none:
      out = concatenate(input);
      ok = true;
      break;
    case message_algorithm::deflate: ok = zlib_decompress(input, max_size, out, false); break;
    case message_algorithm::gzip: ok = zlib_decompress(input, max_size, out, true); break;
    // Under this algorithm the payload must be a transformed frame.
    case message_algorithm::zstd: ok = zstd_decode(input, max_size, out) == decode_status::ok; break;
    default: log_line(log_severity::error, "invalid compression algorithm %d", static_cast<int>(algorithm));
  }
  if (!ok) out.clear();
  return ok;
}

}  // namespace grpc_zstd
