#include "SoundDeviceBackoff.h"

#include <algorithm>

namespace System {
namespace Media {
namespace SDL {

constexpr std::chrono::milliseconds SoundDeviceBackoff::kFirstPause;
constexpr std::chrono::milliseconds SoundDeviceBackoff::kLongestPause;

std::chrono::milliseconds SoundDeviceBackoff::waitLeft(Clock::time_point now) const {
  if (mayTry(now)) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(retryAt_ - now);
}

bool SoundDeviceBackoff::failed(Clock::time_point now) {
  std::chrono::milliseconds pause = kFirstPause;
  for (int i = 0; i < failures_ && pause < kLongestPause; ++i) pause *= 2;
  retryAt_ = now + std::min(pause, kLongestPause);
  return failures_++ == 0;
}

void SoundDeviceBackoff::succeeded() {
  failures_ = 0;
  retryAt_ = Clock::time_point{};
}

}  // namespace SDL
}  // namespace Media
}  // namespace System
