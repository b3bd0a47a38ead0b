// Waiting on a condition in a test: polled every 10 ms, for up to 30 s by
// default, so a loaded machine or a sanitizer build only makes it slower.
#pragma once

#include <chrono>
#include <thread>

template <class F>
bool waitUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
