#include "movie-element/SurfacePictureSink.h"

#include <cstring>

namespace movie_element {

void SurfacePictureSink::put(const System::Media::PictureFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0) return;
  if (frame.data == nullptr && frame.source == nullptr) return;
  if (frame.data != nullptr && static_cast<size_t>(frame.size) < static_cast<size_t>(frame.width) * 4 * frame.height)
    return;
  if (repeat_.seenLast(frame)) return;
  ++delivered_;
  // Made at the box's size here, on the video thread, so that the X server
  // only copies. A decoded picture is converted straight into the shared
  // memory, in one pass and with no full-size copy.
  const engine::surface_box box = surface_.box();
  const bool asIs = box.width <= 0 || box.height <= 0 || (box.width == frame.width && box.height == frame.height);
  const int32_t width = asIs ? frame.width : box.width, height = asIs ? frame.height : box.height;
  surface_.put(width, height, [&](uint8_t* pixels) {
    if (frame.source != nullptr) {
      if (!frame.source->drawBgra(pixels, width, height)) std::memset(pixels, 0, static_cast<size_t>(width) * 4 * height);
    } else if (asIs) {
      std::memcpy(pixels, frame.data, static_cast<size_t>(width) * 4 * height);
    } else {
      resizer_.resize(frame.data, frame.width, frame.height, pixels, width, height);
    }
  });
}

}  // namespace movie_element
