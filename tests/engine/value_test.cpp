#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/asset.h"
#include "engine/value.h"

using engine::value;

namespace {

class counter : public engine::om::asset<counter> {
 public:
  explicit counter(int* alive) : alive_(alive) { ++*alive_; }
  ~counter() override { --*alive_; }
  value add(value a, value b) { return value(a.get_int() + b.get_int() + total_); }
  value name() const { return value("counter"); }
  static const engine::om::passport_t& passport() {
    static const engine::om::passport_t p =
        engine::om::passport_builder<counter>("Counter").method("add", &counter::add).build();
    return p;
  }

 private:
  int* alive_;
  int total_ = 0;
};

}  // namespace

TEST(Value, KindsAndStringForms) {
  struct Case {
    value v;
    const char* kind;
    const char* text;
  } cases[] = {
      {value(), "undefined", "undefined"},
      {value::null(), "null", "null"},
      {value(true), "bool", "true"},
      {value(-42), "integer", "-42"},
      {value(3.5), "float", "3.5"},
      {value(0.1), "float", "0.1"},
      {value("abc"), "string", "abc"},
      {value::symbol("ok"), "symbol", "ok"},
      {value::error("bad"), "error", "bad"},
  };
  for (auto& c : cases) {
    EXPECT_STREQ(c.v.kind_name(), c.kind);
    EXPECT_EQ(c.v.to_string(), c.text);
  }
}

TEST(Value, MapsShareContainersAndKeysCompareByText) {
  value m = value::make_map();
  m.set_item("a", value(1));
  value alias = m;
  alias.set_item("b", value(2));
  EXPECT_EQ(m.length(), 2u);
  EXPECT_EQ(m.get_item("b").get_int(), 2);
  m.set_item("a", value(3));  // replaces, keeps order
  EXPECT_EQ(m.items().front().first.str(), "a");
  EXPECT_EQ(m.get_item("a").get_int(), 3);
  EXPECT_TRUE(m.get_item("missing").is_undefined());

  value copy = m.deep_copy();
  copy.set_item("c", value(4));
  EXPECT_FALSE(m.has_item("c"));
  EXPECT_EQ(copy, copy.deep_copy());
}

TEST(Value, AssetLivesWhileReferencedAndPassportCallsPadArguments) {
  int alive = 0;
  {
    value v = value::make_asset(new counter(&alive));
    value copy = v;
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(v.get_asset()->ref_count(), 2);
    const auto* p = v.get_asset()->get_passport();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, "Counter");
    const auto* add = p->find_method("add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->argc, 2);
    value args[3] = {value(2), value(5), value(9)};
    value result;
    ASSERT_TRUE(engine::om::call_method(v.get_asset(), *add, args, 2, result));
    EXPECT_EQ(result.get_int(), 7);
    ASSERT_TRUE(engine::om::call_method(v.get_asset(), *add, args, 1, result));  // b undefined
    EXPECT_EQ(result.get_int(), 2);
    EXPECT_FALSE(engine::om::call_method(v.get_asset(), *add, args, 3, result));
  }
  EXPECT_EQ(alive, 0);
}

TEST(Value, NativeFunctionsCall) {
  value f = value::make_function([](const engine::value_array& a) { return value(int(a.size())); });
  EXPECT_TRUE(f.is_function());
  EXPECT_EQ(f.call({value(1), value(2)}).get_int(), 2);
}

// Pages hand over objects of hundreds of thousands of keys: the map keeps
// their order and finds each key through its index, also after copies and
// replacements.
TEST(Value, LargeMapsKeepOrderAndFindEveryKey) {
  constexpr int kKeys = 300000;
  value m = value::make_map();
  for (int i = 0; i < kKeys; ++i) m.set_item("k" + std::to_string(i), value(i));
  m.set_item("k7", value("seven"));  // replaces in place
  ASSERT_EQ(m.length(), size_t(kKeys));
  value copy = m.deep_copy();
  copy.set_item("extra", value(1));
  int i = 0;
  for (const auto& [key, item] : m.items()) {
    ASSERT_EQ(key.str(), "k" + std::to_string(i));
    ++i;
  }
  for (int k = 0; k < kKeys; k += 997) {
    EXPECT_EQ(m.get_item("k" + std::to_string(k)), k == 7 ? value("seven") : value(k));
    EXPECT_EQ(copy.get_item("k" + std::to_string(k)), m.get_item("k" + std::to_string(k)));
  }
  EXPECT_EQ(copy.get_item("k7"), value("seven"));
  EXPECT_FALSE(m.has_item("extra"));
  EXPECT_TRUE(copy.has_item("extra"));
  EXPECT_EQ(copy.length(), size_t(kKeys) + 1);

  // Built from a list of entries, a repeated key keeps its first place and
  // its last value.
  value listed = value::make_map({{value("a"), value(1)}, {value("b"), value(2)}, {value("a"), value(3)}});
  EXPECT_EQ(listed, value::make_map({{value("a"), value(3)}, {value("b"), value(2)}}));
}

// Room made beforehand (as a converter does for an object of known size)
// changes nothing a reader sees, on either side of the scan limit.
TEST(Value, ReservedMapsBehaveAsGrownOnes) {
  for (size_t room : {0u, 3u, 9u, 5000u}) {
    for (int keys : {3, 9, 40, 3000}) {
      value m = value::make_map(), grown = value::make_map();
      m.reserve_items(room);
      for (int i = 0; i < keys; ++i) {
        m.set_item("k" + std::to_string(i), value(i));
        grown.set_item("k" + std::to_string(i), value(i));
      }
      m.set_item("k1", value("one"));
      grown.set_item("k1", value("one"));
      m.reserve_items(room);  // again, with entries in place
      m.set_item("last", value(true));
      grown.set_item("last", value(true));
      ASSERT_EQ(m, grown) << room << " " << keys;
      for (int i = 0; i < keys; ++i) ASSERT_TRUE(m.has_item("k" + std::to_string(i))) << room << " " << keys;
      EXPECT_EQ(m.get_item("k1"), value("one"));
      EXPECT_EQ(m.items().back().first.str(), "last");
    }
  }
}

// Keys of a map built with room made beforehand share their storage with the
// map; a key taken out lives on after the map, also on another thread.
TEST(Value, KeysOutliveTheirMap) {
  // Short keys and keys too long to be stored inline.
  auto key = [](int i) { return std::string(i % 2 ? 3 : 40, char('a' + i % 26)) + std::to_string(i); };
  std::vector<value> kept;
  {
    value m = value::make_map();
    m.reserve_items(100);
    for (int i = 0; i < 100; ++i) m.set_item(key(i), value(i));
    for (const auto& kv : m.items()) kept.push_back(kv.first);
  }
  std::thread([&] {
    for (int i = 0; i < 100; ++i) EXPECT_EQ(kept[i].str(), key(i));
  }).join();
  kept.clear();
}

// Slots that are never used together share their room.
TEST(Value, IsSmall) { EXPECT_LE(sizeof(value), 32u); }
