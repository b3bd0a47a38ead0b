// The Utils script object: its events and the answers of its setters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "ShellCommand.h"
#include "System.Media/PulseMasterVolume.h"
#include "utils/Utils.h"

using namespace crypto_test;
using engine::value;

namespace {

// Each options() map carries success and error callbacks that record the callback's name and its
// arguments in the order the object calls them.
struct Events {
  std::vector<std::pair<std::string, engine::value_array>> seen;
  value options(std::vector<std::pair<value, value>> items = {}) {
    value o = value::make_map(std::move(items));
    for (const char* name : {"success", "error"})
      o.set_item(name, value::make_function([this, name](const engine::value_array& args) {
                   seen.push_back({name, args});
                   return value();
                 }));
    return o;
  }
};

// The downcast gives null when the asset is not a Utils.
Utils* object(const value& v) { return dynamic_cast<Utils*>(v.get_asset()); }

// Stands in for the sound server's mixer, which this machine lacks.
class FakeMasterVolume : public System::Media::IMasterVolume {
 public:
  // A fake built with mixer false refuses every change and leaves level and muted empty; one built
  // with true clamps the volume to 0..100.
  explicit FakeMasterVolume(bool mixer) : mixer_(mixer) {}
  // Reports 0 until a volume has been set.
  int32_t volume() override { return level.value_or(0); }
  bool setVolume(int32_t value) override {
    if (mixer_) level = std::clamp(value, 0, 100);
    return mixer_;
  }
  bool setMute(bool value) override {
    if (mixer_) muted = value;
    return mixer_;
  }
  std::optional<int32_t> level;
  std::optional<bool> muted;

 private:
  const bool mixer_;
};

void expectEvents(const Events& ev, const std::vector<std::pair<std::string, engine::value_array>>& expected) {
  ASSERT_EQ(ev.seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ev.seen[i].first, expected[i].first) << i;
    EXPECT_EQ(value::make_array(ev.seen[i].second), value::make_array(expected[i].second)) << i;
  }
}

}  // namespace

// The tree holds only mains that are online, so the power status matches the desktop case, and the
// DPI of 120 gives the 125 of the scale table.
TEST(UtilsObject, EventsOfEveryMethod) {
  TempDir dir;
  std::filesystem::create_directories(dir.path("ps/AC"));
  dir.write("ps/AC/type", "Mains\n");
  dir.write("ps/AC/online", "1\n");
  auto mixer = std::make_shared<FakeMasterVolume>(true);
  value u = value::make_asset(new Utils(dir.path("ps"), value(120), mixer));
  Events ev;
  EXPECT_TRUE(object(u)->powerStatus(ev.options()).is_null());
  EXPECT_TRUE(object(u)->getDeviceCaps(ev.options()).is_null());
  object(u)->soundDeviceStatus(ev.options());
  // Only the whole number 50 is taken: 0.5 and the mute value of 1 are refused with -1, while
  // false is accepted.
  object(u)->setVolume(ev.options({{"volume", 50}}));
  object(u)->setVolume(ev.options({{"volume", 0.5}}));
  object(u)->setMute(ev.options({{"mute", false}}));
  object(u)->setMute(ev.options({{"mute", 1}}));
  const std::vector<std::pair<std::string, engine::value_array>> expected = {
      {"success",
       {value::make_map({{"ac", 1}, {"battery", 128}, {"percent", 255}, {"lifetime", -1}}), value(0)}},
      {"success", {value::make_map({{"dpi", 125}}), value(0)}},
      {"success", {value::make_map({{"mute", 0}, {"volume", 0}}), value(0)}},
      {"success", {value(10), value(0)}},
      {"error", {value("not set volume"), value(-1)}},
      {"success", {value(true), value(0)}},
      {"error", {value("not set mute[true or false]"), value(-1)}},
  };
  expectEvents(ev, expected);
  // Only the valid requests reached the mixer.
  EXPECT_EQ(mixer->level, 50);
  EXPECT_EQ(mixer->muted, false);

  ev.seen.clear();
  // A missing power-supply folder answers an error of "" and -1; a DPI of 168 has no scale, so the
  // device caps are an empty map with 0.
  value unknown = value::make_asset(new Utils(dir.path("missing"), value(168), mixer));
  object(unknown)->powerStatus(ev.options());
  object(unknown)->getDeviceCaps(ev.options());
  ASSERT_EQ(ev.seen.size(), 2u);
  EXPECT_EQ(value::make_array(ev.seen[0].second), value::make_array({value(""), value(-1)}));
  EXPECT_EQ(value::make_array(ev.seen[1].second), value::make_array({value::make_map(), value(0)}));
  // After destroy the object no longer calls back: the later getDeviceCaps records nothing.
  EXPECT_EQ(object(unknown)->destroy(), value(0));
  object(unknown)->getDeviceCaps(ev.options());
  EXPECT_EQ(ev.seen.size(), 2u);  // nothing after destroy
}

TEST(UtilsObject, SettersReportAMixerThatRefusesTheChange) {
  Events ev;
  auto noMixer = std::make_shared<FakeMasterVolume>(false);
  value u = value::make_asset(new Utils("/nonexistent", value(96), noMixer));
  // The volume of 150 is refused before any clamping, since this mixer takes no change at all.
  object(u)->setVolume(ev.options({{"volume", 150}}));
  object(u)->setMute(ev.options({{"mute", true}}));
  // The system's own layer with no sound server to talk to.
  setenv("PULSE_SERVER", "unix:/nonexistent/quillmar-no-server", 1);
  value system = value::make_asset(new Utils("/nonexistent", value(96), std::make_shared<System::Media::PulseMasterVolume>()));
  object(system)->setVolume(ev.options({{"volume", 40}}));
  object(system)->setMute(ev.options({{"mute", false}}));
  unsetenv("PULSE_SERVER");
  const value refused = value("volume control is not available");
  expectEvents(ev, {{"error", {refused, value(-1)}},
                    {"error", {refused, value(-1)}},
                    {"error", {refused, value(-1)}},
                    {"error", {refused, value(-1)}}});
  EXPECT_FALSE(noMixer->level.has_value());
  EXPECT_FALSE(noMixer->muted.has_value());
}
