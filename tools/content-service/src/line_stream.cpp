/*
 * Builds a line stream's plain text from its spec and compresses it into one or more checksummed
 * Zstandard frames laid end to end. When asked, it damages the middle of the result so that
 * decoders must reject it.
 */
#include "line_stream.h"

#include <zstd.h>

#include <stdexcept>

std::string lineStreamText(const LineStreamSpec& spec) {
  std::string text;
  for (int i = 0; i < spec.count; ++i)
    text += "line-" + std::to_string(i) + "-" + std::string(size_t(i) * 7 % size_t(spec.width + 1), 'x') + "\n";
  if (spec.longLine > 0) text += std::string(size_t(spec.longLine), 'y') + "\n";
  if (spec.tail) text += "tail-without-line-feed";
  return text;
}

std::string compressLineStream(const LineStreamSpec& spec) {
  std::string text = lineStreamText(spec);
  int frames = spec.frames < 1 ? 1 : spec.frames;
  // Ceiling division: 100 bytes over 3 frames gives 34 per frame, so the frames carry 34, 34 and
  // 32 bytes.
  size_t per = (text.size() + frames - 1) / frames;
  std::string out;
  // With checksums any altered byte is a decoding error, never silent garbage.
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  // An empty text still yields one empty frame, and the break below ends that single pass.
  for (size_t from = 0; from < text.size() || (from == 0 && text.empty()); from += per) {
    size_t n = std::min(per, text.size() - from);
    std::string frame(ZSTD_compressBound(n), '\0');
    size_t size = ZSTD_compress2(cctx, frame.data(), frame.size(), text.data() + from, n);
    if (ZSTD_isError(size)) {
      ZSTD_freeCCtx(cctx);
      throw std::runtime_error(ZSTD_getErrorName(size));
    }
    out.append(frame.data(), size);
    if (text.empty()) break;
  }
  ZSTD_freeCCtx(cctx);
  if (spec.corrupt && out.size() > 16) {
    for (size_t i = out.size() / 2; i < out.size() / 2 + 8; ++i) out[i] = char(out[i] ^ 0x5a);
  }
  return out;
}
