// The script timers of a window, fired by a loop on one pool worker.
//
// The loop only decides which timers are due; each firing is handed to the
// poster (the script thread in the client), so callbacks never run on the
// loop's thread. A repeating timer whose previous firing has not finished
// yet waits for the next pass instead of piling up firings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "runtime/Timer.h"

class TimerQueue {
 public:
  using Clock = std::function<uint64_t()>;
  using Poster = std::function<void(std::function<void()>)>;

  // Milliseconds of the system clock since 1970-01-01 UTC.
  static uint64_t systemNow();

  // Defaults: the system clock, and firings posted to the script thread.
  explicit TimerQueue(Clock clock = systemNow, Poster poster = {});
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // A copy of the new timer; due = now + interval. Ids come from one
  // process-wide counter starting at 0.
  Timer add(sciter::value function, Timer::Invoker invoker, uint32_t interval, bool repeat);
  Timer addAction(Timer::Action action, uint32_t interval, bool repeat);
  // Whether a timer with that id was queued; its pending firing is dropped.
  bool remove(int id);
  void clear();
  // Fires every timer due at now, earliest first.
  void tick(uint64_t now);

  uint64_t now() const { return clock_(); }
  size_t size() const;

 private:
  Timer push(Timer t);

  Clock clock_;
  Poster poster_;
  mutable std::mutex mutex_;
  std::vector<Timer> heap_;  // smallest due on top
};

// The timer loop: tick, then sleep 1 ms, until stop is set.
void runTimerLoop(TimerQueue& queue, const std::atomic<bool>& stop);
