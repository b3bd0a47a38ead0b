// One script timer as the queue keeps it.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/value.h"

class Timer {
 public:
  using Action = std::function<void()>;
  using Invoker = std::function<void(const engine::value& function)>;

  bool repeat = false;
  Action action;              // run when function is null
  engine::value function;     // the script function, kept alive by this copy
  Invoker invoker;            // calls function with no arguments
  uint32_t interval = 0;      // milliseconds; -1 from a script is 4294967295
  uint64_t due = 0;           // milliseconds since 1970-01-01 UTC
  int id = 0;

  // Runs the native action or the script function; failures are swallowed so
  // that one timer cannot stop the others.
  void run() const;
};
