/*
 * Reads each supply folder under the root once. An external supply adds its online flag, and a
 * machine battery adds its readings. The batteries are then merged: percent from summed energy,
 * else summed charge, else mean capacity; time left from energy over power, else charge over
 * current. An unreadable file becomes empty text or -1, so a missing reading only narrows what can
 * be reported.
 */
#include "utils/PowerStatus.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace utils {

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// A non-negative number from the file, or -1 when it is missing or not one.
double readNumber(const fs::path& file) {
  const std::string text = readText(file);
  if (text.empty()) return -1;
  try {
    size_t used = 0;
    const double d = std::stod(text, &used);
    // The whole text must be a number: "12abc" and "-3" both give -1.
    return used == text.size() && d >= 0 ? d : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

struct Battery {
  std::string status;
  double capacity, energyNow, energyFull, powerNow, chargeNow, chargeFull, currentNow;
};

bool isExternalSupply(const std::string& type) {
  return type == "Mains" || type.rfind("USB", 0) == 0 || type == "Wireless";
}

// Summed "now" over summed "full" of one kind of reading, when every battery has it.
double sharedPercent(const std::vector<Battery>& bs, double Battery::*now, double Battery::*full) {
  double n = 0, f = 0;
  for (const auto& b : bs) {
    // Readings of different kinds are never mixed. For example, energy 30 of 50 and 20 of 50 sum
    // to 50 of 100, giving 50%.
    if (b.*now < 0 || b.*full <= 0) return -1;
    n += b.*now;
    f += b.*full;
  }
  return 100 * n / f;
}

double percentOf(const std::vector<Battery>& bs) {
  double p = sharedPercent(bs, &Battery::energyNow, &Battery::energyFull);
  if (p < 0) p = sharedPercent(bs, &Battery::chargeNow, &Battery::chargeFull);
  if (p < 0) {
    double sum = 0;
    for (const auto& b : bs) {
      if (b.capacity < 0) return -1;
      sum += b.capacity;
    }
    // Callers pass at least one battery, so this divides by one or more; capacities 80 and 40 give
    // 60.
    p = sum / bs.size();
  }
  // Summed readings above full would exceed 100, so the result is capped.
  return std::min(100.0, p);
}

// Hours left from (energy, power) or (charge, current), summed.
int secondsLeft(const std::vector<Battery>& bs) {
  for (auto [now, rate] : {std::pair{&Battery::energyNow, &Battery::powerNow},
                           std::pair{&Battery::chargeNow, &Battery::currentNow}}) {
    double left = 0, drain = 0;
    bool complete = true;
    for (const auto& b : bs) {
      if (b.*now < 0 || b.*rate < 0) complete = false;
      left += b.*now;
      drain += b.*rate;
    }
    // Now over rate gives hours in whatever unit the pair shares: 30 over 15 is 2 hours, which is
    // 7200 seconds. With no drain, the next pair is tried.
    if (complete && drain > 0) return int(std::lround(left / drain * 3600));
  }
  return -1;
}

}  // namespace

std::optional<PowerStatus> readPowerStatus(const std::string& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return std::nullopt;

  // Through max, one supply reporting online is enough to give 1, even when others report offline.
  int mainsOnline = -1;  // -1: no external supply reports
  std::vector<Battery> batteries;
  for (const auto& entry : it) {
    const fs::path dir = entry.path();
    const std::string type = readText(dir / "type");
    if (isExternalSupply(type)) {
      const double online = readNumber(dir / "online");
      if (online >= 0) mainsOnline = std::max(mainsOnline, online > 0 ? 1 : 0);
    } else if (type == "Battery" && readText(dir / "scope") != "Device" && readNumber(dir / "present") != 0) {
      batteries.push_back({readText(dir / "status"), readNumber(dir / "capacity"), readNumber(dir / "energy_now"),
                           readNumber(dir / "energy_full"), readNumber(dir / "power_now"),
                           readNumber(dir / "charge_now"), readNumber(dir / "charge_full"),
                           readNumber(dir / "current_now")});
    }
  }

  PowerStatus s;
  if (batteries.empty()) {
    // Without a battery the machine runs on mains.
    s.ac = 1;
    s.battery = 128;
    return s;
  }
  const auto any = [&](const char* status) {
    return std::any_of(batteries.begin(), batteries.end(), [&](const Battery& b) { return b.status == status; });
  };
  // An external supply's report decides ac. Only without one does the battery status stand in, and
  // when no status fits, ac stays 255.
  if (mainsOnline >= 0) s.ac = mainsOnline;
  else if (any("Discharging")) s.ac = 0;
  else if (any("Charging") || any("Full")) s.ac = 1;

  const double percent = percentOf(batteries);
  if (percent >= 0) s.percent = int(std::lround(percent));
  // Charging overrides the level. Otherwise 4.6% is low and critical (6) though percent reports 5,
  // and 33 to 66 gives 0.
  if (any("Charging")) s.battery = 8;
  else if (percent < 0) s.battery = 255;
  else if (percent < 5) s.battery = 2 | 4;
  else if (percent < 33) s.battery = 2;
  else if (percent > 66) s.battery = 1;
  else s.battery = 0;
  // Lifetime is computed only on battery; on mains or with an unknown ac it stays -1.
  if (s.ac == 0) s.lifetime = secondsLeft(batteries);
  return s;
}

}  // namespace utils
