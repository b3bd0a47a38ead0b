#include "movie-element/MovieFrameSlot.h"

#include <cstring>

namespace movie_element {

namespace {

// B, G, R, A to R, G, B, opaque, four bytes at a time (a byte loop costs the
// video thread several times more).
void bgraToRgba(const uint8_t* in, uint8_t* out, size_t pixels) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are read as little-endian words");
  for (size_t i = 0; i < pixels; ++i) {
    uint32_t v;
    std::memcpy(&v, in + i * 4, 4);
    v = ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | 0xFF000000u;
    std::memcpy(out + i * 4, &v, 4);
  }
}

}  // namespace

bool MovieFrameSlot::put(const System::Media::PictureFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0) return false;
  const size_t bytes = static_cast<size_t>(frame.width) * 4 * frame.height;
  if (static_cast<size_t>(frame.size) < bytes) return false;
  SlotPicture picture;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The same picture again (a paused player presents it every interval).
    if (repeat_.seenLast(frame)) return false;
    if (!spares_.empty()) {
      picture.rgba.swap(spares_.back());
      spares_.pop_back();
    }
  }
  // Converted outside the lock, into a buffer no one else holds, so the
  // painter never waits for a conversion.
  const uint8_t* pixels = frame.pixels();
  if (pixels == nullptr) return false;
  picture.width = frame.width;
  picture.height = frame.height;
  picture.timestampMs = frame.timestampMs;
  picture.rgba.resize(bytes);
  bgraToRgba(pixels, picture.rgba.data(), bytes / 4);
  std::lock_guard<std::mutex> hold(lock_);
  ++counts_.delivered;
  if (waiting_.size() >= kDepth) {
    spares_.push_back(std::move(waiting_.front().rgba));
    waiting_.pop_front();
    ++counts_.skipped;
  }
  const bool wake = waiting_.empty();
  waiting_.push_back(std::move(picture));
  return wake;
}

bool MovieFrameSlot::take(SlotPicture* picture) {
  std::lock_guard<std::mutex> hold(lock_);
  if (waiting_.empty()) return false;
  // The painter's previous picture becomes a spare: buffers go round
  // instead of being made (and zeroed, and faulted in) for every picture.
  if (!picture->rgba.empty()) spares_.push_back(std::move(picture->rgba));
  *picture = std::move(waiting_.front());
  waiting_.pop_front();
  ++counts_.shown;
  return true;
}

bool MovieFrameSlot::waiting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return !waiting_.empty();
}

SlotCounts MovieFrameSlot::counts() const {
  std::lock_guard<std::mutex> hold(lock_);
  return counts_;
}

void MovieFrameSlot::reset() {
  std::lock_guard<std::mutex> hold(lock_);
  for (SlotPicture& picture : waiting_) spares_.push_back(std::move(picture.rgba));
  waiting_.clear();
  repeat_.forget();
  counts_ = SlotCounts{};
}

}  // namespace movie_element
