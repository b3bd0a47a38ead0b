// Power status from fake power-supply trees, and the screen scale table.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "ShellCommand.h"
#include "utils/PowerStatus.h"
#include "utils/ScreenScale.h"

using namespace crypto_test;
using utils::PowerStatus;

namespace {

using Supply = std::map<std::string, std::string>;  // attribute file -> content

// The static counter gives each call its own folder (tree1, tree2, ...) in the shared TempDir, so
// one case never sees another case's supplies; each attribute is written with a trailing newline.
std::string makeTree(const TempDir& dir, const std::map<std::string, Supply>& supplies) {
  static int n = 0;
  const std::string tree = "tree" + std::to_string(++n);
  std::filesystem::create_directories(dir.path(tree));
  for (const auto& [name, attributes] : supplies) {
    std::filesystem::create_directories(dir.path(tree + "/" + name));
    for (const auto& [file, content] : attributes) dir.write(tree + "/" + name + "/" + file, content + "\n");
  }
  return dir.path(tree);
}

const Supply kMainsOn = {{"type", "Mains"}, {"online", "1"}};
const Supply kMainsOff = {{"type", "Mains"}, {"online", "0"}};

// The expected figures follow from the energies: 45000000 of 60000000 is 75 percent, and 45000000
// at a power of 15000000 lasts 3 hours, which is 10800 seconds.
Supply battery(const std::string& status, int energyNow, int energyFull, int powerNow) {
  return {{"type", "Battery"},
          {"present", "1"},
          {"status", status},
          {"energy_now", std::to_string(energyNow)},
          {"energy_full", std::to_string(energyFull)},
          {"power_now", std::to_string(powerNow)},
          {"capacity", "1"}};  // a rounded value the energies override
}

}  // namespace

TEST(PowerStatus, FakeTrees) {
  TempDir dir;
  struct Case {
    const char* what;
    std::map<std::string, Supply> tree;
    // Two batteries are summed before dividing: (10000000 + 40000000) / (20000000 + 40000000)
    // gives 83 percent, and 50000000 / (5000000 + 5000000) gives 5 hours, which is 18000 seconds.
    PowerStatus expected;  // ac, battery, percent, lifetime
  } cases[] = {
      {"desktop without supplies", {}, {1, 128, 255, -1}},
      {"desktop with mains only", {{"AC", kMainsOn}}, {1, 128, 255, -1}},
      {"charging on mains", {{"AC", kMainsOn}, {"BAT0", battery("Charging", 30000000, 60000000, 15000000)}},
       {1, 8, 50, -1}},
      {"discharging", {{"AC", kMainsOff}, {"BAT0", battery("Discharging", 45000000, 60000000, 15000000)}},
       {0, 1, 75, 10800}},
      {"low battery without a mains folder", {{"BAT0", battery("Discharging", 12000000, 60000000, 0)}},
       {0, 2, 20, -1}},
      {"critical", {{"AC", kMainsOff}, {"BAT0", battery("Discharging", 1200000, 60000000, 6000000)}},
       {0, 6, 2, 720}},
      {"full on mains", {{"AC", kMainsOn}, {"BAT0", battery("Full", 60000000, 60000000, 0)}}, {1, 1, 100, -1}},
      {"two batteries, summed",
       {{"AC", kMainsOff},
        {"BAT0", battery("Discharging", 10000000, 20000000, 5000000)},
        {"BAT1", battery("Discharging", 40000000, 40000000, 5000000)}},
       {0, 1, 83, 18000}},
      {"a mouse battery is not the machine's",
       {{"AC", kMainsOn}, {"hid-mouse", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}}}},
       {1, 128, 255, -1}},
      {"charge readings and unknown status",
       {{"BAT0", {{"type", "Battery"}, {"status", "Unknown"}, {"charge_now", "2000"}, {"charge_full", "4000"}}}},
       {255, 0, 50, -1}},
      {"a battery that reports nothing", {{"BAT0", {{"type", "Battery"}}}}, {255, 255, 255, -1}},
      {"capacity only, on USB power",
       {{"usb", {{"type", "USB_C"}, {"online", "1"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "40"},
                                                                 {"status", "Not charging"}}}},
       {1, 0, 40, -1}},
  };
  // SCOPED_TRACE names the case in any failure; ASSERT_TRUE stops the loop at the first tree that
  // yields no status at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = utils::readPowerStatus(makeTree(dir, c.tree));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ac, c.expected.ac);
    EXPECT_EQ(s->battery, c.expected.battery);
    EXPECT_EQ(s->percent, c.expected.percent);
    EXPECT_EQ(s->lifetime, c.expected.lifetime);
  }
  // A tree that does not exist yields no status, unlike an empty tree, which yields the desktop
  // figures.
  EXPECT_FALSE(utils::readPowerStatus(dir.path("no-such-tree")));
}

TEST(ScreenScale, Table) {
  const std::pair<int, int> known[] = {{96, 100}, {120, 125}, {144, 150}, {192, 200}};
  // Only the four listed DPIs have a scale; any other value, including 0 and 168, gives an empty
  // result.
  for (auto [dpi, percent] : known) EXPECT_EQ(utils::scalePercentOfDpi(dpi), percent) << dpi;
  for (int dpi : {0, 72, 97, 168, 288}) EXPECT_FALSE(utils::scalePercentOfDpi(dpi)) << dpi;
}
