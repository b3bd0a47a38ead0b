// Resizes B, G, R, A pictures (rows packed) into a buffer of another size,
// for a surface that shows them at the size of the element's box.
#pragma once

#include <cstdint>

struct SwsContext;

namespace movie_element {

class PictureResizer {
 public:
  PictureResizer() = default;
  ~PictureResizer();
  PictureResizer(const PictureResizer&) = delete;
  PictureResizer& operator=(const PictureResizer&) = delete;

  // False when the sizes cannot be converted.
  bool resize(const uint8_t* in, int32_t width, int32_t height, uint8_t* out, int32_t outWidth, int32_t outHeight);

 private:
  SwsContext* sws_ = nullptr;
};

}  // namespace movie_element
