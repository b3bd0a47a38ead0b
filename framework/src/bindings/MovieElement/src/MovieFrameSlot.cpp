#include "movie-element/MovieFrameSlot.h"

namespace movie_element {

void MovieFrameSlot::put(const System::Media::PictureFrame& frame) {
  if (frame.data == nullptr || frame.width <= 0 || frame.height <= 0) return;
  const size_t bytes = static_cast<size_t>(frame.width) * 4 * frame.height;
  if (static_cast<size_t>(frame.size) < bytes) return;
  SlotPicture picture;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The same picture again (a paused player presents it every interval).
    if (any_ && frame.timestampMs == lastTimestampMs_ && frame.width == lastWidth_ && frame.height == lastHeight_)
      return;
    any_ = true;
    lastTimestampMs_ = frame.timestampMs;
    lastWidth_ = frame.width;
    lastHeight_ = frame.height;
    picture.rgba.swap(spare_);
  }
  // Converted outside the lock, into a buffer no one else holds, so the
  // painter never waits for a conversion.
  picture.width = frame.width;
  picture.height = frame.height;
  picture.timestampMs = frame.timestampMs;
  picture.rgba.resize(bytes);
  const uint8_t* in = frame.data;
  uint8_t* out = picture.rgba.data();
  for (size_t i = 0; i < bytes; i += 4) {
    out[i] = in[i + 2];
    out[i + 1] = in[i + 1];
    out[i + 2] = in[i];
    out[i + 3] = 255;
  }
  std::lock_guard<std::mutex> hold(lock_);
  ++counts_.delivered;
  if (waiting_.size() >= kDepth) {
    if (spare_.empty()) spare_.swap(waiting_.front().rgba);
    waiting_.pop_front();
    ++counts_.skipped;
  }
  waiting_.push_back(std::move(picture));
}

bool MovieFrameSlot::take(SlotPicture* picture) {
  std::lock_guard<std::mutex> hold(lock_);
  if (waiting_.empty()) return false;
  picture->rgba.swap(spare_);
  *picture = std::move(waiting_.front());
  waiting_.pop_front();
  ++counts_.shown;
  return true;
}

SlotCounts MovieFrameSlot::counts() const {
  std::lock_guard<std::mutex> hold(lock_);
  return counts_;
}

void MovieFrameSlot::reset() {
  std::lock_guard<std::mutex> hold(lock_);
  waiting_.clear();
  any_ = false;
  counts_ = SlotCounts{};
}

}  // namespace movie_element
