// The media time the listener hears now, from what the sound device pulled
// and when: the master clock the pictures follow. What the device still
// holds ahead of a pull (its own buffer) is heard before the pulled PCM, so
// it is counted; between pulls the clock runs on the monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace System {
namespace Media {

class HeardAudioClock {
 public:
  using Clock = std::chrono::steady_clock;

  // Device thread, after a pull that delivered `deliveredUs` of sound ending
  // at media time `endUs`, with `queuedUs` of earlier sound still ahead of
  // it in the device.
  void delivered(int64_t endUs, int64_t deliveredUs, int64_t queuedUs, Clock::time_point at);
  // Seek and pause: the old readings no longer say where the sound is.
  void invalidate();
  // The media time heard at `now`; false without a recent pull (the device
  // has not started, is paused, or stalls).
  bool heardAt(Clock::time_point now, int64_t* us) const;
  // Whether any pull delivered sound since the playback started.
  bool started() const;
  void reset();

 private:
  mutable std::mutex lock_;
  bool valid_ = false;
  bool started_ = false;
  int64_t endUs_ = 0;
  int64_t startHeardUs_ = 0;  // media time heard at the pull
  Clock::time_point at_;
};

}  // namespace Media
}  // namespace System
