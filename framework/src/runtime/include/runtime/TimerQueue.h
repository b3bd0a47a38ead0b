// The script timers of a window, fired by one source on the script thread's
// GLib main context.
//
// The source sleeps until the earliest timer is due (no timers: it does not
// wake at all) and runs the callbacks itself, on the thread that runs the
// context. A repeating timer is due again one interval after the pass that
// fired it, so a late or slow firing is never caught up with a burst.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/Timer.h"

class TimerQueue {
 public:
  using Clock = std::function<uint64_t()>;

  // Milliseconds of the system clock since 1970-01-01 UTC.
  static uint64_t systemNow();

  explicit TimerQueue(Clock clock = systemNow);
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // Starts firing on the thread that runs context (the script thread); once.
  void attach(GMainContext* context);
  // Stops firing; a pass running on the script thread ends with the timer it
  // is running. Callable from any thread.
  void detach();

  // A copy of the new timer; due = now + interval (a timer added by a
  // callback is due no earlier than the next pass). Ids come from one
  // process-wide counter starting at 0. Callable from any thread.
  Timer add(engine::value function, Timer::Invoker invoker, uint32_t interval, bool repeat);
  Timer addAction(Timer::Action action, uint32_t interval, bool repeat);
  // Whether a timer with that id was queued; a removed timer does not fire
  // again, not even later in the pass that is running.
  bool remove(int id);
  void clear();
  // One pass: fires every timer due at now, earliest first, on the calling
  // thread. The source calls it with the clock's time.
  void tick(uint64_t now);

  uint64_t now() const;
  size_t size() const;

  struct State;

 private:
  Timer push(Timer t);

  std::shared_ptr<State> state_;
  GSource* source_ = nullptr;
};
