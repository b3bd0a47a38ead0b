// When the sound device cannot be opened (no sound card, no sound server),
// every user of it (games, effect sounds, word sounds, the background loop)
// waits the same pause before the device is asked again (retryPauseAfter:
// 1 s doubling up to a minute) until an opening succeeds. Each
// opening without a device costs a round of the sound library's complaints
// and its time.
#pragma once

#include <chrono>

#include "System.Runtime/RetryPause.h"

namespace System {
namespace Media {
namespace SDL {

class SoundDeviceBackoff {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether the device may be asked now.
  bool mayTry(Clock::time_point now) const { return now >= retryAt_; }
  // What is left of the pause (zero when the device may be asked).
  std::chrono::milliseconds waitLeft(Clock::time_point now) const;
  // An opening failed; true when it is the first failure since the device
  // last opened (a new failure period: the one worth telling).
  bool failed(Clock::time_point now);
  void succeeded();

 private:
  int failures_ = 0;
  Clock::time_point retryAt_{};
};

}  // namespace SDL
}  // namespace Media
}  // namespace System
