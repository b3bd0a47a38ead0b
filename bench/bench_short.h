// The benchmarks' short mode (bench/bench_short.py): with BENCH_SHORT=1 a
// benchmark runs a few rounds on small inputs, only to show it starts and
// finishes.
#pragma once

#include <cstdlib>
#include <cstring>

inline bool benchShort() {
  const char* value = std::getenv("BENCH_SHORT");
  return value && std::strcmp(value, "1") == 0;
}
