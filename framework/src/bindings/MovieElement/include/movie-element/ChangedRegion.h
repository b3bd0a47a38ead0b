// Copies a picture over the one painted before it, and tells which part of
// it changed, so that the page repaints only that part: lesson videos are
// mostly still (a slide, a speaker against a wall), and repainting the whole
// picture is what limits the page's frame rate.
#pragma once

#include <cstdint>

namespace movie_element {

struct PixelRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;  // 0: nothing changed
  int32_t height = 0;
};

// `to` and `from` hold width x height pixels of 4 bytes, rows packed. After
// the call `to` equals `from`; the answer holds every pixel that differed
// (widened to 16-pixel blocks across a row).
PixelRect copyChangedRegion(const uint8_t* from, uint8_t* to, int32_t width, int32_t height);

}  // namespace movie_element
