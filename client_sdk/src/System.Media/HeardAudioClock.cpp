#include "HeardAudioClock.h"

#include <algorithm>

namespace System {
namespace Media {

namespace {
// A pull older than this no longer tells where the sound is (the device
// stalled or has no more sound); pictures then keep their own pace.
constexpr auto kStale = std::chrono::milliseconds(500);
}  // namespace

void HeardAudioClock::delivered(int64_t endUs, int64_t deliveredUs, int64_t queuedUs, Clock::time_point at) {
  std::lock_guard<std::mutex> hold(lock_);
  valid_ = true;
  started_ = true;
  endUs_ = endUs;
  startHeardUs_ = endUs - deliveredUs - queuedUs;
  at_ = at;
}

void HeardAudioClock::invalidate() {
  std::lock_guard<std::mutex> hold(lock_);
  valid_ = false;
}

bool HeardAudioClock::heardAt(Clock::time_point now, int64_t* us) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (!valid_ || now - at_ > kStale) return false;
  const int64_t elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - at_).count();
  // Not past the end of what was delivered: after that the device is silent.
  *us = std::min(startHeardUs_ + std::max<int64_t>(elapsed, 0), endUs_);
  return true;
}

bool HeardAudioClock::started() const {
  std::lock_guard<std::mutex> hold(lock_);
  return started_;
}

void HeardAudioClock::reset() {
  std::lock_guard<std::mutex> hold(lock_);
  valid_ = false;
  started_ = false;
}

}  // namespace Media
}  // namespace System
