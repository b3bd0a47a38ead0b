// The screen's scale as a percentage, from its logical pixels per inch.
#pragma once

#include <optional>

namespace utils {

// 96 gives 100, 120 gives 125, 144 gives 150, 192 gives 200; any other
// density has no scale.
std::optional<int> scalePercentOfDpi(int dpi);

}  // namespace utils
