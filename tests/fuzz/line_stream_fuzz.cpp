// Line streams decoded from arbitrary bytes: every line handed out ends
// with its line feed (only the last piece may lack one) and stays within
// the line bound; errors are thrown, never anything worse. Input that
// Zstandard decodes whole in one go comes back as exactly that text.
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/StreamState.h"

namespace {

// The whole input decoded in large steps; nothing when it is not a
// sequence of complete frames or decodes to more than a few MiB.
std::optional<std::string> decodedWhole(const uint8_t* data, size_t size) {
  ZSTD_DStream* d = ZSTD_createDStream();
  ZSTD_initDStream(d);
  ZSTD_inBuffer in{data, size, 0};
  std::vector<char> buffer(1 << 20);
  std::string text;
  size_t hint = 0;
  bool ok = true;
  while (ok && (in.pos < in.size || hint != 0)) {
    ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
    size_t before = in.pos;
    hint = ZSTD_decompressStream(d, &out, &in);
    if (ZSTD_isError(hint) || text.size() + out.pos > (size_t(8) << 20)) ok = false;
    else text.append(buffer.data(), out.pos);
    if (ok && in.pos == before && out.pos == 0) ok = false;  // stuck: cut off
  }
  ZSTD_freeDStream(d);
  if (!ok) return std::nullopt;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StreamState s;
  s.setCompressed(std::string(reinterpret_cast<const char*>(data), size));
  std::string joined;
  bool last = false, failed = false;
  try {
    while (auto line = s.nextLine()) {
      if (last || line->empty() || line->size() > StreamState::kMaxLineBytes + 1) abort();
      if (line->back() != '\n') last = true;
      joined += *line;
    }
    if (!s.usedUp()) abort();
  } catch (const std::runtime_error&) {
    if (s.usedUp()) abort();
    failed = true;
  }
  if (auto whole = decodedWhole(data, size)) {
    if (!failed && joined != *whole) abort();
    // Only a line past the bound may refuse a stream that decodes whole.
    if (failed && whole->size() <= StreamState::kMaxLineBytes) abort();
  }
  return 0;
}
