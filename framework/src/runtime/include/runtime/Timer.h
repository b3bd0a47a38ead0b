// One script timer as the queue keeps it. Copies share their firing state,
// so the copy being fired and the copy back in the queue agree on whether a
// firing is still pending and whether the timer was removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "sciter/value.h"

class TimerQueue;

class Timer {
 public:
  using Action = std::function<void()>;
  using Invoker = std::function<void(const sciter::value& function)>;

  struct FiringState {
    std::atomic<bool> pending{false};  // a firing is posted and has not finished
    std::atomic<bool> removed{false};  // posted firings that have not started are dropped
  };

  TimerQueue* owner = nullptr;
  bool repeat = false;
  Action action;              // run when function is null
  sciter::value function;     // the script function, kept alive by this copy
  Invoker invoker;            // calls function with no arguments
  uint32_t interval = 0;      // milliseconds; -1 from a script is 4294967295
  uint64_t due = 0;           // milliseconds since 1970-01-01 UTC
  int id = 0;
  std::shared_ptr<FiringState> state = std::make_shared<FiringState>();

  // Runs the native action or the script function; failures are swallowed so
  // that one timer cannot stop the others.
  void run() const;
};
