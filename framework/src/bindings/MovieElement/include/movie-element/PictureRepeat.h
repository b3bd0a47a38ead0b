// Tells a picture handed again from a new one. A paused player presents
// its last picture every interval; the same time in another playback (a
// new source, or the same one played again) is a new picture.
#pragma once

#include <cstdint>

#include "System.Media/PictureFrame.h"

namespace movie_element {

class PictureRepeat {
 public:
  // True when frame is the last one seen again; otherwise remembers it.
  bool seenLast(const System::Media::PictureFrame& frame) {
    if (any_ && frame.playback == playback_ && frame.timestampMs == timestampMs_ && frame.width == width_ &&
        frame.height == height_)
      return true;
    any_ = true;
    playback_ = frame.playback;
    timestampMs_ = frame.timestampMs;
    width_ = frame.width;
    height_ = frame.height;
    return false;
  }
  void forget() { any_ = false; }

 private:
  bool any_ = false;
  uint64_t playback_ = 0;
  int64_t timestampMs_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace movie_element
