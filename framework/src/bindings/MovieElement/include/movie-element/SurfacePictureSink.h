// The element's pictures on their way to the window process's surface
// (video thread): each distinct picture once, at the size of the element's
// box, counted.
#pragma once

#include <atomic>
#include <cstdint>

#include "System.Media/PictureFrame.h"
#include "engine/picture_surface.h"
#include "movie-element/PictureRepeat.h"
#include "movie-element/PictureResizer.h"

namespace movie_element {

class SurfacePictureSink {
 public:
  explicit SurfacePictureSink(engine::picture_surface& surface) : surface_(surface) {}

  void put(const System::Media::PictureFrame& frame);
  uint64_t delivered() const { return delivered_.load(); }

 private:
  engine::picture_surface& surface_;
  PictureResizer resizer_;
  std::atomic<uint64_t> delivered_{0};
  PictureRepeat repeat_;
};

}  // namespace movie_element
