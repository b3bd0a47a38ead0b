// How long to wait before asking an unreachable peer or device again: 1 s
// after the first failure in a row, doubling up to a minute. Everything
// that retries something out of reach waits by this one rule.
#pragma once

#include <chrono>

namespace System::Runtime {

constexpr std::chrono::milliseconds kFirstRetryPause{1000};
constexpr std::chrono::milliseconds kLongestRetryPause{60000};

// The pause after `failures` failures in a row (1 or more).
constexpr std::chrono::milliseconds retryPauseAfter(int failures) {
  std::chrono::milliseconds pause = kFirstRetryPause;
  for (int i = 1; i < failures && pause < kLongestRetryPause; ++i) pause *= 2;
  return pause < kLongestRetryPause ? pause : kLongestRetryPause;
}

}  // namespace System::Runtime
