/*
 * Exercises NetAsset through ScriptNet, a subclass that only adds a passport listing the inherited
 * sign, msgToValue and valueToMsg. Most calls go through the passport and engine::om::call_method,
 * as a script call would. The error rows call msgToValue directly so they can read the text of the
 * runtime_error it throws. sign is compared with the openssl and base64 tools run on the same
 * text. The conversions are checked against the kinds.proto types that loadProtos loads.
 * ScriptObjectPairs::enumerate is checked on the text it gives for each kind of value.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "TestProtos.h"
#include "net-asset/NetAsset.h"
#include "net-asset/ScriptObjectPairs.h"

using engine::value;

namespace {

// What a script class built on NetAsset looks like: its own passport lists
// the inherited methods.
class ScriptNet : public NetAsset {
 public:
  // The passport is built once, on the first call, and shared by every ScriptNet.
  const engine::om::passport_t* get_passport() const override {
    static const engine::om::passport_t p = engine::om::passport_builder<ScriptNet>("ScriptNet")
                                                .inherited<NetAsset>("sign", &NetAsset::sign)
                                                .inherited<NetAsset>("msgToValue", &NetAsset::msgToValue)
                                                .inherited<NetAsset>("valueToMsg", &NetAsset::valueToMsg)
                                                .build();
    return &p;
  }
};

value obj(value::map_items items) { return value::make_map(std::move(items)); }

// Holds a loaded object the way the engine does: by reference.
engine::asset_ref makeNet(const ProtoLoader::FileList& files) {
  auto* net = new ScriptNet();
  // The reference is made before loadProtos runs, so the object is already held if loading throws.
  engine::asset_ref ref(net);
  net->loadProtos(files);
  return ref;
}
// Only valid for references that hold a ScriptNet, which every reference made in this file does.
ScriptNet& as(const engine::asset_ref& r) { return *static_cast<ScriptNet*>(r.get()); }

// Finds the method by name in the object's passport and runs it with the argument array. A false
// return from call_method fails the test and leaves result default-constructed.
value call(const engine::asset_ref& r, const std::string& name, std::vector<value> args) {
  const auto* m = r->get_passport()->find_method(name);
  EXPECT_NE(m, nullptr);
  value result;
  EXPECT_TRUE(engine::om::call_method(r.get(), *m, args.data(), args.size(), result));
  return result;
}

// Returns the what() text of a thrown runtime_error. If nothing is thrown it returns "(nothing
// thrown)", so an expected message never matches a call that returned normally. Other exception
// types pass through.
std::string thrownBy(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// Base64 of the MD5 of the bytes, computed by the openssl and base64 tools.
std::string referenceSignature(const std::string& text) {
  // mkstemp replaces the X's in path in place and opens the file, so the same path names the file
  // for openssl and for unlink.
  char path[] = "/tmp/sign-input-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  close(fd);
  // -binary gives the raw digest and -w0 stops base64 from wrapping lines, so the output is a
  // single unwrapped line.
  std::string cmd = std::string("openssl dgst -md5 -binary ") + path + " | base64 -w0";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[128];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0);
  unlink(path);
  return out;
}

}  // namespace

// Undefined signs as the empty text. Other values sign as their text form: 12 as "12", -1.5 as
// "-1.5", null as "null", and a symbol as its name.
TEST(NetAsset, SignMatchesOpensslAndBase64Tools) {
  auto net = makeNet({});
  struct Row {
    value in;
    std::string text;
  } rows[] = {
      {value(""), ""},
      {value(), ""},
      {value("abc"), "abc"},
      {value("pk123" "1700000000" "secret"), "pk1231700000000secret"},
      {value("Grüße 你好"), "Grüße 你好"},
      {value::symbol("get"), "get"},
      {value(12), "12"},
      {value(-1.5), "-1.5"},
      {value(true), "true"},
      {value::null(), "null"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in.to_string());
    value s = call(net, "sign", {row.in});
    ASSERT_TRUE(s.is_string());
    EXPECT_EQ(s.unit(), value::string_unit::plain);
    // An MD5 digest is 16 bytes. base64 turns each 3 bytes into 4 characters and pads the last
    // group, so 6 groups give 24 characters.
    EXPECT_EQ(s.str().size(), 24u);
    EXPECT_EQ(s.str(), referenceSignature(row.text));
  }
  // Pins the signature of the empty text without running the external tools.
  EXPECT_EQ(call(net, "sign", {value("")}).str(), "1B2M2Y8AsgTpgAmY7PhCfg==");
}

TEST(NetAsset, PassportListsInheritedMethodsWithTheirArgumentCounts) {
  auto net = makeNet({});
  const auto* p = net->get_passport();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->find_method("sign")->argc, 1);
  EXPECT_EQ(p->find_method("msgToValue")->argc, 2);
  EXPECT_EQ(p->find_method("valueToMsg")->argc, 2);
}

// An object becomes its wire bytes and then an equal object again, all through the engine call
// path. The type name may be given as a string or as a symbol.
TEST(NetAsset, ValueToMsgAndBack) {
  auto net = makeNet({{test_protos::kKindsName, test_protos::kKinds}});
  value item = obj({{value("id"), value(7)}, {value("name"), value("seven")}});
  value wire = call(net, "valueToMsg", {item, value("kinds.Item")});
  ASSERT_TRUE(wire.is_bytes());
  EXPECT_EQ(wire.bytes(), (std::vector<uint8_t>{0x08, 7, 0x12, 5, 's', 'e', 'v', 'e', 'n'}));
  EXPECT_EQ(call(net, "msgToValue", {wire, value::symbol("kinds.Item")}), item);

  // Zero bytes are a message with every field at its default.
  EXPECT_EQ(call(net, "msgToValue", {value::make_bytes({}), value("kinds.Item")}),
            obj({{value("id"), value(0)}, {value("name"), value("")}}));
  // A message type with no fields reads as undefined, not as an empty object.
  EXPECT_TRUE(call(net, "msgToValue", {value::make_bytes({}), value("kinds.Empty")}).is_undefined());

  // Inputs that are not objects give null. An object that cannot become the named type gives empty
  // bytes, the same result as an object whose fields all stay at their defaults.
  struct Row {
    const char* what;
    value in, type, out;
  } rows[] = {
      {"not an object", value("x"), value("kinds.Item"), value::null()},
      {"array", value::make_array({item}), value("kinds.Item"), value::null()},
      {"unknown type", item, value("kinds.Nope"), value::make_bytes({})},
      {"leading dot", item, value(".kinds.Item"), value::make_bytes({})},
      {"does not convert", obj({{value("numbers"), value(1)}}), value("kinds.AllKinds"), value::make_bytes({})},
      {"defaults only", obj({}), value("kinds.Item"), value::make_bytes({})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    value out = call(net, "valueToMsg", {row.in, row.type});
    EXPECT_EQ(out, row.out);
    // Kinds are compared as well, so the test tells null from empty bytes however value equality
    // treats them.
    EXPECT_EQ(out.kind(), row.out.kind());
  }
}

// msgToValue throws a runtime_error with a fixed text in each case: data that is not bytes, a type
// the loader does not know, no loader at all, and bytes that do not parse.
TEST(NetAsset, MsgToValueErrors) {
  auto net = makeNet({{test_protos::kKindsName, test_protos::kKinds}});
  auto bare = engine::asset_ref(new ScriptNet());  // no definitions loaded
  struct Row {
    const char* what;
    engine::asset_ref* target;
    value data, type;
    const char* error;
  } rows[] = {
      {"string data", &net, value("abc"), value("kinds.Item"), "data is empty."},
      {"missing data", &net, value(), value("kinds.Item"), "data is empty."},
      {"unknown type", &net, value::make_bytes({}), value("kinds.Nope"), "create message failed."},
      {"no loader", &bare, value::make_bytes({}), value("kinds.Item"), "create message failed."},
      {"truncated", &net, value::make_bytes({0x12, 5, 's'}), value("kinds.Item"), "parse data to protobuf failed."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(thrownBy([&] { as(*row.target).msgToValue(row.data, row.type); }), row.error);
  }
  // Without a loader, valueToMsg does not throw; it returns empty bytes.
  EXPECT_TRUE(call(bare, "valueToMsg", {obj({}), value("kinds.Item")}).bytes().empty());
  EXPECT_EQ(as(bare).loader(), nullptr);
}

// loadProtos stops at the broken file, prints that file's name on stderr and throws. The loader
// still keeps the types from the file loaded before it.
TEST(NetAsset, LoadProtosFailureKeepsEarlierFiles) {
  auto* net = new ScriptNet();
  engine::asset_ref ref(net);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(thrownBy([&] {
              net->loadProtos({{test_protos::kKindsName, test_protos::kKinds}, {"broken.proto", "message {"}});
            }),
            "load proto directory failed.");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "load protobuf file failed, broken.proto\n");
  ASSERT_NE(net->loader(), nullptr);
  EXPECT_NE(net->loader()->findMessageType("kinds.Item"), nullptr);
}

// Strings, symbols, bytes and integers give their text, and bytes are kept byte for byte, zeros
// included. Floats, booleans, null and undefined give empty text. Values that are not objects give
// no pairs. Pairs come out in the order the object was built.
TEST(ScriptObjectPairs, TextsOfKeysAndValues) {
  EXPECT_TRUE(ScriptObjectPairs::enumerate(value("not an object")).empty());
  EXPECT_TRUE(ScriptObjectPairs::enumerate(value::make_array({value(1)})).empty());
  value headers = obj({{value("text"), value("abc")},
                       {value("symbol"), value::symbol("sym")},
                       {value("bytes"), value::make_bytes({'a', 0, 0xff})},
                       {value("int"), value(-42)},
                       {value("float"), value(1.5)},
                       {value("bool"), value(true)},
                       {value("null"), value::null()},
                       {value("none"), value()}});
  std::vector<std::pair<std::string, std::string>> expected = {
      {"text", "abc"}, {"symbol", "sym"}, {"bytes", std::string("a\0\xff", 3)}, {"int", "-42"},
      {"float", ""},   {"bool", ""},      {"null", ""},                         {"none", ""}};
  EXPECT_EQ(ScriptObjectPairs::enumerate(headers), expected);
}
