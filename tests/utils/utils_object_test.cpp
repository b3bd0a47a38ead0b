// The Utils script object: its events and the answers of its setters.
#include <gtest/gtest.h>

#include <filesystem>

#include "ShellCommand.h"
#include "utils/Utils.h"

using namespace crypto_test;
using sciter::value;

namespace {

struct Events {
  std::vector<std::pair<std::string, sciter::value_array>> seen;
  value options(std::vector<std::pair<value, value>> items = {}) {
    value o = value::make_map(std::move(items));
    for (const char* name : {"success", "error"})
      o.set_item(name, value::make_function([this, name](const sciter::value_array& args) {
                   seen.push_back({name, args});
                   return value();
                 }));
    return o;
  }
};

Utils* object(const value& v) { return dynamic_cast<Utils*>(v.get_asset()); }

}  // namespace

TEST(UtilsObject, EventsOfEveryMethod) {
  TempDir dir;
  std::filesystem::create_directories(dir.path("ps/AC"));
  dir.write("ps/AC/type", "Mains\n");
  dir.write("ps/AC/online", "1\n");
  value u = value::make_asset(new Utils(dir.path("ps"), value(120)));
  Events ev;
  EXPECT_TRUE(object(u)->powerStatus(ev.options()).is_null());
  EXPECT_TRUE(object(u)->getDeviceCaps(ev.options()).is_null());
  object(u)->soundDeviceStatus(ev.options());
  object(u)->setVolume(ev.options({{"volume", 50}}));
  object(u)->setVolume(ev.options({{"volume", 0.5}}));
  object(u)->setMute(ev.options({{"mute", false}}));
  object(u)->setMute(ev.options({{"mute", 1}}));
  const std::vector<std::pair<std::string, sciter::value_array>> expected = {
      {"success",
       {value::make_map({{"ac", 1}, {"battery", 128}, {"percent", 255}, {"lifetime", -1}}), value(0)}},
      {"success", {value::make_map({{"dpi", 125}}), value(0)}},
      {"success", {value::make_map({{"mute", 0}, {"volume", 0}}), value(0)}},
      {"error", {value("volume control is not available"), value(-1)}},
      {"error", {value("not set volume"), value(-1)}},
      {"error", {value("volume control is not available"), value(-1)}},
      {"error", {value("not set mute[true or false]"), value(-1)}},
  };
  ASSERT_EQ(ev.seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ev.seen[i].first, expected[i].first) << i;
    EXPECT_EQ(value::make_array(ev.seen[i].second), value::make_array(expected[i].second)) << i;
  }

  ev.seen.clear();
  value unknown = value::make_asset(new Utils(dir.path("missing"), value(168)));
  object(unknown)->powerStatus(ev.options());
  object(unknown)->getDeviceCaps(ev.options());
  ASSERT_EQ(ev.seen.size(), 2u);
  EXPECT_EQ(value::make_array(ev.seen[0].second), value::make_array({value(""), value(-1)}));
  EXPECT_EQ(value::make_array(ev.seen[1].second), value::make_array({value::make_map(), value(0)}));
  EXPECT_TRUE(object(unknown)->destroy().is_null());
  object(unknown)->getDeviceCaps(ev.options());
  EXPECT_EQ(ev.seen.size(), 2u);  // nothing after destroy
}
