#pragma once

#include <cstdint>

namespace System {
namespace Media {

// A decoded picture not converted yet. A sink asks for it in the form and
// at the size it needs, so no picture is converted twice, and none is
// converted or copied at a size no one keeps.
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The picture as B, G, R, A rows packed, converted on the first ask; null
  // when it cannot be converted.
  virtual const uint8_t* bgra() = 0;
  // The picture at width x height, B, G, R, A rows packed, drawn straight
  // into out; false when it cannot be.
  virtual bool drawBgra(uint8_t* out, int32_t width, int32_t height) = 0;
};

// One picture handed to a picture sink: 32 bits per pixel in B, G, R, A byte
// order, top row first, rows packed (size is width * 4 * height). Either
// data holds it, or source converts it when asked.
struct PictureFrame {
  int32_t width = 0;
  int32_t height = 0;
  int32_t size = 0;
  const uint8_t* data = nullptr;
  PictureSource* source = nullptr;
  const uint8_t* pixels() const { return data != nullptr ? data : source != nullptr ? source->bgra() : nullptr; }
  // Presentation time of the picture in the stream; a paused player hands
  // the same picture again with the same time.
  int64_t timestampMs = 0;
  // The playback the picture belongs to, different for every playback of
  // the process: the same time in a new playback is a new picture.
  uint64_t playback = 0;
};

}  // namespace Media
}  // namespace System
