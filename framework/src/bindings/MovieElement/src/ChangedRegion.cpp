/*
 * Compares two packed 4-byte-pixel pictures row by row. Only each row's differing byte span is
 * copied into the destination. The pixel bounding box of all those spans is returned.
 */
#include "movie-element/ChangedRegion.h"

#include <algorithm>
#include <cstring>

namespace movie_element {

namespace {
constexpr size_t kBlock = 64;  // bytes compared at a time: 16 pixels
}

PixelRect copyChangedRegion(const uint8_t* from, uint8_t* to, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return {};
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  size_t left = rowBytes, right = 0;  // changed bytes of the rows: [left, right)
  int32_t top = height, bottom = -1;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = from + y * rowBytes;
    uint8_t* out = to + y * rowBytes;
    if (std::memcmp(in, out, rowBytes) == 0) continue;
    size_t first = 0;
    while (first + kBlock < rowBytes && std::memcmp(in + first, out + first, kBlock) == 0) first += kBlock;
    size_t end = rowBytes;
    // Trims equal blocks from the right but never inside the first block after first, so a changed
    // row copies at least that much.
    while (end > first + kBlock) {
      const size_t start = std::max(first, end - kBlock);
      if (std::memcmp(in + start, out + start, end - start) != 0) break;
      end = start;
    }
    std::memcpy(out + first, in + first, end - first);
    left = std::min(left, first);
    right = std::max(right, end);
    top = std::min(top, y);
    bottom = y;
  }
  if (bottom < 0) return {};
  const int32_t x0 = static_cast<int32_t>(left / 4);
  // Rounds the byte bound up to whole pixels.
  const int32_t x1 = static_cast<int32_t>((right + 3) / 4);
  return {x0, top, x1 - x0, bottom - top + 1};
}

}  // namespace movie_element
