/*
 * Scales a tightly packed BGRA picture to another size with libswscale's bilinear filter, keeping
 * one scaling context that is reused while the sizes stay the same.
 */
#include "movie-element/PictureResizer.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace movie_element {

PictureResizer::~PictureResizer() { sws_freeContext(sws_); }

bool PictureResizer::resize(const uint8_t* in, int32_t width, int32_t height, uint8_t* out, int32_t outWidth,
                            int32_t outHeight) {
  if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0) return false;
  sws_ = sws_getCachedContext(sws_, width, height, AV_PIX_FMT_BGRA, outWidth, outHeight, AV_PIX_FMT_BGRA,
                              SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  const uint8_t* const inPlanes[4] = {in, nullptr, nullptr, nullptr};
  // Four bytes per pixel and no row padding: a 640-wide input has a 2560-byte stride, so the input
  // must hold width*4*height bytes and the output outWidth*4*outHeight.
  const int inStrides[4] = {width * 4, 0, 0, 0};
  uint8_t* const outPlanes[4] = {out, nullptr, nullptr, nullptr};
  const int outStrides[4] = {outWidth * 4, 0, 0, 0};
  // sws_scale returns the number of output rows written, so any count short of outHeight is
  // reported as a failure.
  return sws_scale(sws_, inPlanes, inStrides, 0, height, outPlanes, outStrides) == outHeight;
}

}  // namespace movie_element
