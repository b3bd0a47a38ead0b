/*
 * Counts consecutive failed openings and holds the time before which the device is not asked
 * again.
 */
#include "SoundDeviceBackoff.h"

namespace System {
namespace Media {
namespace SDL {

std::chrono::milliseconds SoundDeviceBackoff::waitLeft(Clock::time_point now) const {
  if (mayTry(now)) return std::chrono::milliseconds(0);
  // Rounded up, so 1.2 ms left reports 2 ms and never 0 while the pause lasts.
  return std::chrono::ceil<std::chrono::milliseconds>(retryAt_ - now);
}

bool SoundDeviceBackoff::failed(Clock::time_point now) {
  retryAt_ = now + System::Runtime::retryPauseAfter(failures_ + 1);
  // Only the first failure after a reset returns true.
  return failures_++ == 0;
}

void SoundDeviceBackoff::succeeded() {
  failures_ = 0;
  retryAt_ = Clock::time_point{};
}

}  // namespace SDL
}  // namespace Media
}  // namespace System
