#pragma once

#include <cstdint>

namespace System {
namespace Media {

// One picture handed to a picture sink: 32 bits per pixel in B, G, R, A byte
// order, top row first, rows packed (size is width * 4 * height).
struct PictureFrame {
  int32_t width = 0;
  int32_t height = 0;
  int32_t size = 0;
  const uint8_t* data = nullptr;
  // Presentation time of the picture in the stream; a paused player hands
  // the same picture again with the same time.
  int64_t timestampMs = 0;
  // The playback the picture belongs to, different for every playback of
  // the process: the same time in a new playback is a new picture.
  uint64_t playback = 0;
};

}  // namespace Media
}  // namespace System
