/*
 * Maps the four listed densities to scale percentages; any other density gets none.
 */
#include "utils/ScreenScale.h"

namespace utils {

std::optional<int> scalePercentOfDpi(int dpi) {
  switch (dpi) {
    case 96: return 100;
    case 120: return 125;
    case 144: return 150;
    case 192: return 200;
    default: return std::nullopt;
  }
}

}  // namespace utils
