#include "System.Compression/GzipImpl.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <thread>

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

// Large data is deflated in pieces on several threads, each piece primed
// with the 32 KiB before it (so matches reach back as in one stream) and
// ended on a byte boundary; the pieces joined under one gzip header and
// trailer are one ordinary gzip member. The piece size is fixed, so the
// output does not depend on the number of cores; pieces of 1 MiB keep every
// thread busy to the end (with a few large pieces the last ones run alone).
constexpr size_t kPiece = 1024 * 1024;
constexpr size_t kWindow = 32 * 1024;

// One piece's deflated bytes; the buffer is not cleared first, zlib writes it.
struct Deflated {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};

bool deflatePiece(const uint8_t* data, size_t size, size_t offset, size_t length, Deflated& out) {
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  if (offset > 0) {
    const size_t primed = std::min(offset, kWindow);
    deflateSetDictionary(&zs, data + offset - primed, static_cast<uInt>(primed));
  }
  const bool last = offset + length == size;
  const size_t room = deflateBound(&zs, length) + 16;
  out.bytes.reset(new uint8_t[room]);
  zs.next_in = const_cast<Bytef*>(data + offset);
  zs.avail_in = static_cast<uInt>(length);
  zs.next_out = out.bytes.get();
  zs.avail_out = static_cast<uInt>(room);
  const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool ok = last ? rc == Z_STREAM_END : rc == Z_OK && zs.avail_in == 0;
  out.size = room - zs.avail_out;
  deflateEnd(&zs);
  return ok;
}

bool compressInPieces(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  const size_t pieces = (size + kPiece - 1) / kPiece;
  std::vector<Deflated> deflated(pieces);
  std::vector<uLong> crcs(pieces);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < pieces;) {
      const size_t offset = i * kPiece, length = std::min(kPiece, size - offset);
      crcs[i] = crc32(0, data + offset, static_cast<uInt>(length));
      if (!deflatePiece(data, size, offset, length, deflated[i])) failed = true;
    }
  };
  const size_t threads = std::min<size_t>({pieces, std::max(1u, std::thread::hardware_concurrency()), 8});
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  if (failed) return false;

  // The header zlib writes for level 9: no name or time, "maximum
  // compression", Unix.
  const uint8_t header[] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 2, 3};
  size_t total = sizeof header + 8;
  for (const auto& piece : deflated) total += piece.size;
  out.reserve(out.size() + total);
  out.insert(out.end(), header, header + sizeof header);
  uLong crc = crcs[0];
  for (size_t i = 0; i < pieces; ++i) {
    out.insert(out.end(), deflated[i].bytes.get(), deflated[i].bytes.get() + deflated[i].size);
    deflated[i].bytes.reset();
    if (i > 0) crc = crc32_combine(crc, crcs[i], static_cast<z_off_t>(std::min(kPiece, size - i * kPiece)));
  }
  for (uint32_t word : {static_cast<uint32_t>(crc), static_cast<uint32_t>(size)})
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(word >> (8 * b)));
  return true;
}

}  // namespace

IError GzipImpl::compressFile(const std::string&, const std::string&) { return IError::Failure(); }
IError GzipImpl::decompressFile(const std::string&, const std::string&) { return IError::Failure(); }

IError GzipImpl::compress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  if (!data || size == 0) return IError(-1, "invalid input args");
  if (size > kPiece) return compressInPieces(data, size, out) ? IError::Success() : IError::Failure();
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
