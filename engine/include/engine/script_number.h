// How a JavaScript number arrives in native code: an integer when it is
// integral and fits 32 bits (3, 3.0, -0), a float otherwise (1.5, 2^31, NaN).
// The bridge's conversion and the bindings that receive numbers packed as
// text both use it, so the two roads agree.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/value.h"

namespace engine {

inline value number_value(double d) {
  if (std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<int32_t>::min() &&
      d <= std::numeric_limits<int32_t>::max())
    return value(int(d));
  return value(d);
}

}  // namespace engine
