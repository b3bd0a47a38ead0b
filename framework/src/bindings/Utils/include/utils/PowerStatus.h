// The machine's power status as scripts see it, read from the kernel's
// power-supply tree (/sys/class/power_supply: one folder per supply).
#pragma once

#include <optional>
#include <string>

namespace utils {

struct PowerStatus {
  int ac = 255;        // 0 on battery, 1 on mains, 255 unknown
  int battery = 255;   // 1 high, 2 low, 4 critical (with 2), 8 charging, 128 no battery, 255 unknown
  int percent = 255;   // 0 to 100, 255 unknown
  int lifetime = -1;   // seconds left on battery, -1 unknown or on mains
};

// Empty when the tree cannot be read at all. Batteries of devices (mice,
// keyboards: "scope" Device) are not the machine's and are left out;
// several batteries count as one of their summed charge.
std::optional<PowerStatus> readPowerStatus(const std::string& root = "/sys/class/power_supply");

}  // namespace utils
