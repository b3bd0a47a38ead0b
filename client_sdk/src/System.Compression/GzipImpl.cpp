#include "System.Compression/GzipImpl.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace System {
namespace Compression {

using Runtime::IError;

namespace {

constexpr size_t kChunk = 16384;
constexpr int kGzipWindowBits = 31;  // 32 KiB window with the gzip wrapper
// zlib counts input in 32-bit units; larger data is fed in pieces.
constexpr size_t kMaxFeed = size_t(1) << 30;

void feed(z_stream& zs, const uint8_t*& data, size_t& left) {
  if (zs.avail_in != 0 || left == 0) return;
  const size_t n = std::min(left, kMaxFeed);
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(n);
  data += n;
  left -= n;
}

// Lets zlib write the next chunk straight into the end of out.
uInt openChunk(z_stream& zs, std::vector<uint8_t>& out) {
  const size_t old = out.size();
  out.resize(old + kChunk);
  zs.next_out = out.data() + old;
  zs.avail_out = kChunk;
  return kChunk;
}

void closeChunk(const z_stream& zs, std::vector<uint8_t>& out) { out.resize(out.size() - zs.avail_out); }

}  // namespace

IError GzipImpl::compressFile(const std::string&, const std::string&) { return IError::Failure(); }
IError GzipImpl::decompressFile(const std::string&, const std::string&) { return IError::Failure(); }

IError GzipImpl::compress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  if (!data || size == 0) return IError(-1, "invalid input args");
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return IError::Failure();
  size_t left = size;
  int rc = Z_OK;
  do {
    feed(zs, data, left);
    openChunk(zs, out);
    rc = deflate(&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    closeChunk(zs, out);
    if (rc == Z_STREAM_ERROR) {
      deflateEnd(&zs);
      return IError::Failure();
    }
  } while (rc != Z_STREAM_END);
  return deflateEnd(&zs) == Z_OK ? IError::Success() : IError::Failure();
}

IError GzipImpl::decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  z_stream zs{};
  if (inflateInit2(&zs, kGzipWindowBits) != Z_OK) return IError::Failure();
  size_t left = data ? size : 0;
  for (;;) {
    feed(zs, data, left);
    openChunk(zs, out);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    closeChunk(zs, out);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
      inflateEnd(&zs);
      return IError::Failure();
    }
    // Room was left and no input remains: the member ended early.
    if (zs.avail_out != 0 && zs.avail_in == 0 && left == 0) {
      inflateEnd(&zs);
      return IError(-1, "truncated gzip stream");
    }
  }
  return inflateEnd(&zs) == Z_OK ? IError::Success() : IError::Failure();
}

}  // namespace Compression
}  // namespace System
