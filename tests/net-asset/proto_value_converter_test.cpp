/*
 * Tests ProtoValueConverter, which writes a script value into a protobuf message through a
 * descriptor and reads a message back into a value. Every message comes from one shared
 * ProtoLoader holding kinds.proto and legacy.proto. fill converts a value into a fresh message and
 * checks the result, stored prints what a field holds, and readBack converts the message after a
 * trip over the wire. The rows pin how numbers narrow, how text and bytes fall back, how maps
 * travel as key and value objects, and how presence, oneofs, failures and the entry points behave.
 */
#include <gtest/gtest.h>
#include <google/protobuf/text_format.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "TestProtos.h"
#include "net-asset/ProtoLoader.h"
#include "net-asset/ProtoValueConverter.h"

using google::protobuf::Message;
using engine::value;
namespace conv = ProtoValueConverter;

namespace {

// The loader is created on the first call and never deleted, so the reference stays valid for
// every test and for the concurrency test's threads. C++ runs the initializer only once even when
// threads race to it.
const ProtoLoader& loader() {
  static ProtoLoader* l = [] {
    auto* p = new ProtoLoader();
    bool ok = p->load({{test_protos::kKindsName, test_protos::kKinds}, {test_protos::kLegacyName, test_protos::kLegacy}});
    EXPECT_TRUE(ok);
    return p;
  }();
  return *l;
}

value obj(value::map_items items) { return value::make_map(std::move(items)); }
value arr(engine::value_array items) { return value::make_array(std::move(items)); }
value bytes(std::vector<uint8_t> b) { return value::make_bytes(std::move(b)); }

// Returns the message even when conversion is expected to fail, so tests can inspect what was set
// before the failure.
std::unique_ptr<Message> fill(const std::string& type, const value& v, bool expectOk = true) {
  auto m = loader().newMessage(type);
  EXPECT_NE(m, nullptr) << type;
  EXPECT_EQ(conv::valueToMessage(m->GetDescriptor(), *m, v), expectOk) << v.to_string();
  return m;
}

std::string stored(const Message& m, const std::string& field) {
  std::string out;
  // Index -1 prints a singular field. Strings come out quoted, with non-ASCII bytes written as
  // octal escapes.
  google::protobuf::TextFormat::PrintFieldValueToString(m, m.GetDescriptor()->FindFieldByName(field), -1, &out);
  return out;
}

// The message goes over the wire and back before it is read, as replies do.
value readBack(const Message& m) {
  // A fresh message of the same full type is used, so the value read reflects only the serialized
  // bytes.
  auto copy = loader().newMessage(m.GetDescriptor()->full_name());
  EXPECT_TRUE(copy->ParseFromString(m.SerializeAsString()));
  value out;
  EXPECT_TRUE(conv::messageToValue(*copy, out));
  return out;
}

}  // namespace

// One row per singular field kind and input: what the message stores and what
// the script reads back.
TEST(ProtoValueConverter, ScalarFieldsInBothDirections) {
  // NaN written to an int32 field stores 0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Doubles go into integer fields truncated toward zero, so 3.9 gives 3 and -3.9 gives -3. In
  // 64-bit fields they saturate: -1e300 gives the int64 minimum, and 1e30 and -1.0 give the uint64
  // maximum. The int32 field wraps, so 4294967297.0 stores 1. Text and booleans store 0 in numeric
  // fields, while true gives 1 in an enum. A bool field is true only for a nonzero integer.
  // Strings take the text of any value, with undefined as "". Bytes fields keep only bytes.
  struct Row {
    const char* field;
    value in;
    const char* storedText;
    value out;
  } rows[] = {
      {"d", value(2.5), "2.5", value(2.5)},
      {"d", value(7), "7", value(7.0)},
      {"d", value(true), "0", value(0.0)},
      {"d", value("1"), "0", value(0.0)},
      {"f", value(0.1), "0.1", value(double(0.1f))},
      {"f", value(1e300), "inf", value(double(std::numeric_limits<float>::infinity()))},
      {"i32", value(3.9), "3", value(3)},
      {"i32", value(-3.9), "-3", value(-3)},
      {"i32", value(4294967297.0), "1", value(1)},
      {"i32", value(true), "0", value(0)},
      {"i32", value("5"), "0", value(0)},
      {"i32", value(nan), "0", value(0)},
      {"si32", value(-7), "-7", value(-7)},
      {"sf32", value(-2147483648.0), "-2147483648", value(-2147483647 - 1)},
      {"u32", value(4294967295.0), "4294967295", value(-1)},
      {"u32", value(2147483648.0), "2147483648", value(-2147483647 - 1)},
      {"f32", value(-1), "4294967295", value(-1)},
      {"i64", value(4294967297.0), "4294967297", value(1)},
      {"i64", value(1e12), "1000000000000", value(-727379968)},
      {"i64", value(-1e300), "-9223372036854775808", value(0)},
      {"si64", value(-5.5), "-5", value(-5)},
      {"sf64", value(-4294967297.0), "-4294967297", value(-1)},
      {"u64", value(-1.0), "18446744073709551615", value(-1)},
      {"u64", value(1e30), "18446744073709551615", value(-1)},
      {"f64", value(4294967298.9), "4294967298", value(2)},
      {"b", value(true), "true", value(true)},
      {"b", value(2), "true", value(true)},
      {"b", value(0), "false", value(false)},
      {"b", value(0.5), "false", value(false)},
      {"b", value("true"), "false", value(false)},
      {"colour", value(2), "BLUE", value(2)},
      {"colour", value(7), "7", value(7)},
      {"colour", value("GREEN"), "RED", value(0)},
      {"colour", value(true), "GREEN", value(1)},
      {"s", value("Grüße"), "\"Gr\\303\\274\\303\\237e\"", value("Grüße")},
      {"s", value::symbol("get"), "\"get\"", value("get")},
      {"s", value::null(), "\"null\"", value("null")},
      {"s", value(12), "\"12\"", value("12")},
      {"s", value(1.5), "\"1.5\"", value("1.5")},
      {"s", value(false), "\"false\"", value("false")},
      {"s", value(), "\"\"", value("")},
      {"raw", bytes({0, 1, 255}), "\"\\000\\001\\377\"", bytes({0, 1, 255})},
      {"raw", value("abc"), "\"\"", bytes({})},
      {"raw", value(), "\"\"", bytes({})},
  };
  // Integers read back as their low 32 bits taken as a signed number. 1e12 is 232 × 4294967296 +
  // 3567587328, and 3567587328 − 4294967296 = −727379968. In the same way u32 4294967295 reads as
  // -1 and the int64 minimum reads as 0. Enums read as numbers, so the unknown 7 stays 7.
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.field) + " <- " + row.in.to_string());
    auto m = fill("kinds.AllKinds", obj({{value(row.field), row.in}}));
    EXPECT_EQ(stored(*m, row.field), row.storedText);
    value back = readBack(*m);
    EXPECT_EQ(back.get_item(row.field), row.out) << back.get_item(row.field).to_string();
    // Kinds are compared too, so the double 7.0 read from the double field is told apart from the
    // integer 7.
    EXPECT_EQ(back.get_item(row.field).kind(), row.out.kind());
  }
}

// Each element follows the singular rules above: 2.7 gives 2, "x" gives 0 and 4294967297.0 reads
// back as 1. An absent value writes no elements and reads back as an empty array.
TEST(ProtoValueConverter, RepeatedScalarsConvertEachElement) {
  struct Row {
    const char* field;
    value in;
    value out;
  } rows[] = {
      {"numbers", arr({value(1), value(2.7), value("x"), value(-3.9)}), arr({value(1), value(2), value(0), value(-3)})},
      {"tags", arr({value("a"), value(3), value::null()}), arr({value("a"), value("3"), value("null")})},
      {"blobs", arr({bytes({1, 2}), value("no")}), arr({bytes({1, 2}), bytes({})})},
      {"colours", arr({value(1), value(9), value("BLUE")}), arr({value(1), value(9), value(0)})},
      {"ratios", arr({value(1), value(0.25)}), arr({value(1.0), value(0.25)})},
      {"counters", arr({value(4294967297.0), value(-1.0)}), arr({value(1), value(-1)})},
      {"flags", arr({value(true), value(0), value(5)}), arr({value(true), value(false), value(true)})},
      {"numbers", arr({}), arr({})},
      {"numbers", value(), arr({})},  // absent: no elements
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.field) + " <- " + row.in.to_string());
    auto m = fill("kinds.AllKinds", obj({{value(row.field), row.in}}));
    EXPECT_EQ(readBack(*m).get_item(row.field), row.out);
  }
}

// Map fields are written as arrays of objects with key and value, and an entry with no value gets
// a default one. On reading, a map comes back as an object keyed by each key's text.
TEST(ProtoValueConverter, NestedRepeatedMessagesAndMapsRoundTrip) {
  value in = obj({
      {value("item"), obj({{value("id"), value(1)}, {value("name"), value("first")}})},
      {value("items"), arr({obj({{value("id"), value(2)}}), obj({{value("id"), value(3)}, {value("name"), value("c")}})})},
      {value("by_name"), arr({obj({{value("key"), value("x")}, {value("value"), obj({{value("id"), value(9)}})}}),
                              obj({{value("key"), value("y")}})})},
      {value("labels"), arr({obj({{value("key"), value(5)}, {value("value"), value("five")}}),
                             obj({{value("key"), value(-1)}, {value("value"), value("minus")}})})},
  });
  auto m = fill("kinds.AllKinds", in);
  value out = readBack(*m);

  // One key per field, as declared, in declaration order.
  std::vector<std::string> keys;
  // Every field of AllKinds appears, set or not, in the order the descriptor declares.
  for (const auto& kv : out.items()) keys.push_back(kv.first.str());
  const auto* type = m->GetDescriptor();
  ASSERT_EQ(keys.size(), size_t(type->field_count()));
  for (int i = 0; i < type->field_count(); ++i) EXPECT_EQ(keys[size_t(i)], type->field(i)->name());

  EXPECT_EQ(out.get_item("item"), obj({{value("id"), value(1)}, {value("name"), value("first")}}));
  // Sub-messages read back with every field present, so the name left out of the first item reads
  // as "".
  EXPECT_EQ(out.get_item("items"), arr({obj({{value("id"), value(2)}, {value("name"), value("")}}),
                                        obj({{value("id"), value(3)}, {value("name"), value("c")}})}));
  EXPECT_EQ(out.get_item("by_name"),
            obj({{value("x"), obj({{value("id"), value(9)}, {value("name"), value("")}})},
                 {value("y"), obj({{value("id"), value(0)}, {value("name"), value("")}})}}));
  value labels = out.get_item("labels");
  ASSERT_TRUE(labels.is_map());
  EXPECT_EQ(labels.length(), 2u);
  // Integer map keys become text keys, and "-1" is included.
  EXPECT_EQ(labels.get_item("5"), value("five"));
  EXPECT_EQ(labels.get_item("-1"), value("minus"));
  // Unset scalars and messages read as their defaults.
  EXPECT_EQ(out.get_item("i64"), value(0));
  EXPECT_EQ(out.get_item("s"), value(""));
  EXPECT_EQ(out.get_item("numbers"), arr({}));
}

// Integer map keys keep their full decimal text both ways: 1 and 2^32 + 1
// stay apart, 3,000,000,000 stays positive, and the texts a script reads
// from a converted map write the same keys back.
TEST(ProtoValueConverter, IntegerMapKeysKeepTheirFullText) {
  // For each key field, the keys are written as decimal text and found in the message's text form.
  // They are then read back as a map keyed by the same text. Writing again from that map must give
  // the same encoded size and the same map.
  struct Row {
    const char* field;
    std::vector<const char*> keys;
  } rows[] = {
      {"by_i64", {"1", "4294967297", "-9223372036854775808", "9223372036854775807"}},
      {"by_u64", {"1", "4294967297", "18446744073709551615"}},
      {"by_u32", {"1", "3000000000", "4294967295"}},
      {"by_s64", {"-4294967297", "4294967297"}},
      {"by_f64", {"0", "4294967297"}},
      {"by_i32", {"-2147483648", "2147483647"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.field);
    engine::value_array entries;
    for (const char* k : row.keys) entries.push_back(obj({{value("key"), value(k)}, {value("value"), value(k)}}));
    auto m = fill("kinds.KeyedMaps", obj({{value(row.field), arr(entries)}}));
    std::string text;
    google::protobuf::TextFormat::PrintToString(*m, &text);
    // TextFormat puts each map key on its own "key: N" line, so finding that line proves the full
    // number was stored.
    for (const char* k : row.keys) EXPECT_NE(text.find(std::string("key: ") + k + "\n"), std::string::npos) << text;

    value map = readBack(*m).get_item(row.field);
    ASSERT_TRUE(map.is_map());
    EXPECT_EQ(map.length(), row.keys.size());
    engine::value_array back;
    for (const auto& kv : map.items()) {
      EXPECT_EQ(kv.first.str(), kv.second.str());  // each key under its own text
      back.push_back(obj({{value("key"), kv.first}, {value("value"), kv.second}}));
    }
    auto again = fill("kinds.KeyedMaps", obj({{value(row.field), arr(back)}}));
    // An equal encoded size is a quick check that the rewritten keys kept their values.
    EXPECT_EQ(again->SerializeAsString().size(), m->SerializeAsString().size());
    EXPECT_EQ(readBack(*again).get_item(row.field), map);
  }
  // Keys given as numbers still work; text that is not such a number fails.
  auto numeric = fill("kinds.KeyedMaps", obj({{value("by_i64"), arr({obj({{value("key"), value(4294967297.0)}})})}}));
  // A key given as the double 4294967297.0 also stores the full number.
  EXPECT_TRUE(readBack(*numeric).get_item("by_i64").has_item("4294967297"));
  // by_u64 refuses empty text, letters, a fraction, trailing characters, a minus sign, 2^64 and a
  // leading space. fill checks that conversion reports failure for each.
  for (const char* bad : {"", "x", "1.5", "12a", "-1", "18446744073709551616", " 1"})
    fill("kinds.KeyedMaps", obj({{value("by_u64"), arr({obj({{value("key"), value(bad)}})})}}), false);
  // 2147483648 is one past the int32 maximum, so the int32-keyed map refuses it.
  fill("kinds.KeyedMaps", obj({{value("by_i32"), arr({obj({{value("key"), value("2147483648")}})})}}), false);
}

// A message field absent from the object is still set, as an empty sub-message, and reads back
// with its defaults.
TEST(ProtoValueConverter, AbsentMessageKeyGivesPresentEmptySubMessage) {
  auto m = fill("kinds.HoldsList", obj({}));
  const auto* f = m->GetDescriptor()->FindFieldByName("list");
  EXPECT_TRUE(m->GetReflection()->HasField(*m, f));
  EXPECT_EQ(readBack(*m), obj({{value("list"), obj({{value("values"), arr({})}})}}));
  // A non-object value fills it the same way.
  auto n = fill("kinds.AllKinds", obj({{value("item"), value(5)}}));
  EXPECT_TRUE(n->GetReflection()->HasField(*n, n->GetDescriptor()->FindFieldByName("item")));
}

// The selected member is the oneof key written last, even when its value is the default 0. With
// neither key present, no member is selected.
TEST(ProtoValueConverter, OneofKeepsTheMemberTheScriptGave) {
  struct Row {
    value in;
    const char* selected;  // "" for none
  } rows[] = {
      {obj({{value("text"), value("hi")}}), "text"},
      {obj({{value("number"), value(5)}}), "number"},
      {obj({{value("number"), value(0)}}), "number"},
      {obj({}), ""},
      {obj({{value("text"), value("a")}, {value("number"), value(2)}}), "number"},  // last given wins
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in.to_string());
    auto m = fill("kinds.AllKinds", row.in);
    const auto* oneof = m->GetDescriptor()->FindOneofByName("choice");
    const auto* chosen = m->GetReflection()->GetOneofFieldDescriptor(*m, oneof);
    EXPECT_EQ(chosen ? chosen->name() : std::string(), row.selected);
  }
  auto m = fill("kinds.AllKinds", obj({{value("text"), value("hi")}}));
  value out = readBack(*m);
  // On reading, both members get keys, and the one not selected reads as its default.
  EXPECT_EQ(out.get_item("text"), value("hi"));
  EXPECT_EQ(out.get_item("number"), value(0));  // every member keeps its key
}

// An explicit optional field is set only when its key is present, even when the value is 0. When
// unset it still reads as 0.
TEST(ProtoValueConverter, OptionalFieldIsSetOnlyWhenGiven) {
  auto absent = fill("kinds.AllKinds", obj({}));
  auto given = fill("kinds.AllKinds", obj({{value("maybe"), value(0)}}));
  const auto* f = absent->GetDescriptor()->FindFieldByName("maybe");
  EXPECT_FALSE(absent->GetReflection()->HasField(*absent, f));
  EXPECT_TRUE(given->GetReflection()->HasField(*given, f));
  EXPECT_EQ(readBack(*absent).get_item("maybe"), value(0));
}

// These rows fail: a repeated field given a non-array, and a map given an object or null. So do a
// failure inside a nested message, a scalar for a repeated field after a valid one, and any use of
// the group type. createMessage returns nullptr for the same inputs.
TEST(ProtoValueConverter, ConversionFailures) {
  struct Row {
    const char* type;
    value in;
  } rows[] = {
      {"kinds.AllKinds", obj({{value("numbers"), value("1,2")}})},
      {"kinds.AllKinds", obj({{value("items"), obj({{value("id"), value(1)}})}})},
      {"kinds.AllKinds", obj({{value("by_name"), obj({{value("x"), obj({})}})}})},  // map as an object
      {"kinds.AllKinds", obj({{value("labels"), value::null()}})},
      {"kinds.HoldsList", obj({{value("list"), obj({{value("values"), value(3)}})}})},
      {"kinds.AllKinds", obj({{value("items"), arr({obj({}), obj({})})}, {value("tags"), value(1)}})},
      {"legacy.WithGroup", obj({{value("id"), value(1)}})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in.to_string());
    fill(row.type, row.in, false);
    EXPECT_EQ(ProtoLoader::createMessage(&loader(), row.type, row.in), nullptr);
  }
  // Fields before the failure stay set.
  auto m = fill("kinds.AllKinds", obj({{value("i32"), value(4)}, {value("numbers"), value(1)}}), false);
  // i32 was written before numbers failed, and conversion does not roll it back.
  EXPECT_EQ(stored(*m, "i32"), "4");
  // A descriptor that is not the message's own is refused, not crashed on.
  auto item = loader().newMessage("kinds.Item");
  EXPECT_FALSE(conv::valueToMessage(loader().findMessageType("kinds.AllKinds"), *item, obj({})));

  auto group = loader().newMessage("legacy.WithGroup");
  value out;
  // Reading a message of the group type also fails: messageToValue returns false and toValue gives
  // null.
  EXPECT_FALSE(conv::messageToValue(*group, out));
  EXPECT_EQ(conv::toValue(*group), value::null());
}

// An unset self-typed field reads as null rather than as an empty object, so reading a
// self-reaching type ends at the first unset link.
TEST(ProtoValueConverter, SelfReachingTypeStopsAtUnsetFields) {
  auto m = fill("kinds.Node", obj({{value("name"), value("a")}, {value("next"), obj({{value("name"), value("b")}})}}));
  EXPECT_EQ(readBack(*m), obj({{value("name"), value("a")},
                               {value("next"), obj({{value("name"), value("b")}, {value("next"), value::null()}})}}));
  // Non-objects create no sub-message for such a type.
  auto n = fill("kinds.Node", obj({{value("next"), value::null()}}));
  // For Node, null creates no sub-message, unlike AllKinds.item given a number.
  EXPECT_FALSE(n->GetReflection()->HasField(*n, n->GetDescriptor()->FindFieldByName("next")));
  // A top-level value that is not an object still yields a message.
  EXPECT_NE(ProtoLoader::createMessage(&loader(), "kinds.Node", value(3)), nullptr);
}

// toValue gives undefined for a message with no fields. messageToScriptValue needs a loader.
// Without one it returns null and leaves the message as it was. With one it returns the value and
// clears the message.
TEST(ProtoValueConverter, EntryPoints) {
  auto empty = loader().newMessage("kinds.Empty");
  EXPECT_TRUE(conv::toValue(*empty).is_undefined());

  auto m = fill("kinds.AllKinds", obj({{value("s"), value("x")}, {value("numbers"), arr({value(1)})}}));
  EXPECT_TRUE(conv::messageToScriptValue(nullptr, *m).is_null());
  EXPECT_GT(m->ByteSizeLong(), size_t(0));  // untouched without a loader
  EXPECT_EQ(conv::messageToScriptValue(&loader(), *m).get_item("s"), value("x"));
  EXPECT_EQ(m->ByteSizeLong(), size_t(0));  // cleared after reading

  // createMessage returns nullptr when there is no loader or when the type name is unknown.
  EXPECT_EQ(ProtoLoader::createMessage(nullptr, "kinds.Item", obj({})), nullptr);
  EXPECT_EQ(ProtoLoader::createMessage(&loader(), "kinds.Missing", obj({})), nullptr);
  auto item = ProtoLoader::createMessage(&loader(), "kinds.Item", obj({{value("id"), value(3)}}));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ShortDebugString(), "id: 3");
}

// Conversions on several threads share one loader's pool and factory.
TEST(ProtoValueConverter, ConcurrentConversionsShareTheLoader) {
  const ProtoLoader& l = loader();
  value in = obj({{value("item"), obj({{value("id"), value(1)}})},
                  {value("items"), arr({obj({{value("name"), value("n")}})})},
                  {value("labels"), arr({obj({{value("key"), value(1)}, {value("value"), value("one")}})})}});
  // Four threads make 200 messages each, AllKinds on odd threads and Node on even ones. failures
  // must stay 0, so keys that Node does not declare are passed over rather than failing. The
  // counter is atomic because every thread may increment it.
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // deep_copy gives each conversion its own value, so the threads share only the loader.
        auto m = ProtoLoader::createMessage(&l, t % 2 ? "kinds.AllKinds" : "kinds.Node", in.deep_copy());
        if (!m || !l.findMessageType("kinds.Item")) ++failures;
        if (m && !conv::messageToScriptValue(&l, *m).is_map()) ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}
