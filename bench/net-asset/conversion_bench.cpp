// Conversion rate of a typical service reply: about twenty fields, one of
// them a repeated nested message of ten items. Rates are messages per second
// (items_per_second).
#include <benchmark/benchmark.h>

#include "net-asset/NetAsset.h"
#include "net-asset/ProtoLoader.h"
#include "net-asset/ProtoValueConverter.h"

using engine::value;

namespace {

// Parsed as bench.proto both by loader() and by each BenchNet. CourseReply has twenty fields: a
// nested Page, a repeated Word in field 17 (the ten items), a repeated string, bytes and a map, so
// each conversion exercises every kind of field.
const char* kReplyProto = R"(
syntax = "proto3";
package bench;
enum Level { LEVEL_NONE = 0; LEVEL_EASY = 1; LEVEL_HARD = 2; }
message Word {
  int64 id = 1;
  string spelling = 2;
  string phonetic = 3;
  string meaning = 4;
  int32 score = 5;
  bool learned = 6;
  double weight = 7;
}
message Page {
  int32 index = 1;
  int32 size = 2;
  int32 total = 3;
}
message CourseReply {
  int32 code = 1;
  string message = 2;
  int64 user_id = 3;
  int64 course_id = 4;
  string course_name = 5;
  string cover_url = 6;
  Level level = 7;
  int32 lesson_count = 8;
  int32 finished = 9;
  double progress = 10;
  bool vip = 11;
  int64 updated_at = 12;
  string grade = 13;
  string version = 14;
  uint32 flags = 15;
  Page page = 16;
  repeated Word words = 17;
  repeated string tags = 18;
  bytes checksum = 19;
  map<string, string> extra = 20;
}
)";

// Builds one Word as a value whose fields change with i, so the ten items differ. For example, i =
// 3 gives id 1003, spelling "word3", score 83, learned false and weight 3.5.
value word(int i) {
  return value::make_map({{value("id"), value(1000 + i)},
                          {value("spelling"), value("word" + std::to_string(i))},
                          {value("phonetic"), value("/w\xc9\x9c\xcb\x90rd/")},
                          {value("meaning"), value("a unit of language number " + std::to_string(i))},
                          {value("score"), value(80 + i)},
                          {value("learned"), value(i % 2 == 0)},
                          {value("weight"), value(0.5 + i)}});
}

// The keys are exactly the field names of CourseReply. The enum level is given as its number, 2,
// which is LEVEL_HARD. The map field extra is given as an array of maps with "key" and "value",
// the two fields of a proto map entry.
value typicalReply() {
  engine::value_array words;
  for (int i = 0; i < 10; ++i) words.push_back(word(i));
  return value::make_map({
      {value("code"), value(0)},
      {value("message"), value("success")},
      {value("user_id"), value(123456)},
      {value("course_id"), value(42)},
      {value("course_name"), value("English grade 5, unit 3")},
      {value("cover_url"), value("https://example.invalid/cover/42.png")},
      {value("level"), value(2)},
      {value("lesson_count"), value(24)},
      {value("finished"), value(7)},
      {value("progress"), value(0.29)},
      {value("vip"), value(true)},
      {value("updated_at"), value(1700000000)},
      {value("grade"), value("5")},
      {value("version"), value("2.4.1")},
      {value("flags"), value(5)},
      {value("page"), value::make_map({{value("index"), value(1)}, {value("size"), value(10)}, {value("total"), value(96)}})},
      {value("words"), value::make_array(std::move(words))},
      {value("tags"), value::make_array({value("unit3"), value("review"), value("vocabulary")})},
      {value("checksum"), value::make_bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {value("extra"), value::make_array({value::make_map({{value("key"), value("source")}, {value("value"), value("app")}})})},
  });
}

// Built on the first call and kept for the whole process, never deleted, so every benchmark shares
// one parsed schema. If the schema fails to load, the run aborts instead of timing conversions
// that cannot work.
const ProtoLoader& loader() {
  static ProtoLoader* l = [] {
    auto* p = new ProtoLoader();
    if (!p->load({{"bench.proto", kReplyProto}})) std::abort();
    return p;
  }();
  return *l;
}

// The reply value is built once outside the loop, so only the value-to-message conversion is
// timed. DoNotOptimize keeps the message from being discarded.
void BM_ValueToMessage(benchmark::State& state) {
  value reply = typicalReply();
  for (auto _ : state) {
    auto m = ProtoLoader::createMessage(&loader(), "bench.CourseReply", reply);
    benchmark::DoNotOptimize(m.get());
  }
  // One message per iteration, so items_per_second reads as messages per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValueToMessage);

// The message is converted once, before timing starts. Each iteration then fills a fresh value, so
// every conversion starts from empty.
void BM_MessageToValue(benchmark::State& state) {
  auto m = ProtoLoader::createMessage(&loader(), "bench.CourseReply", typicalReply());
  for (auto _ : state) {
    value out;
    ProtoValueConverter::messageToValue(*m, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MessageToValue);

// What a request and its reply cost end to end through the script methods:
// value -> wire bytes -> value.
class BenchNet : public NetAsset {};

// Each iteration does both directions through the NetAsset script methods, value to wire and wire
// back to value, with the schema loaded into this asset by loadProtos. The asset is held by ref
// for the whole loop.
void BM_RoundTripThroughWire(benchmark::State& state) {
  auto* net = new BenchNet();
  engine::asset_ref ref(net);
  net->loadProtos({{"bench.proto", kReplyProto}});
  value reply = typicalReply();
  value type("bench.CourseReply");
  for (auto _ : state) {
    value wire = net->valueToMsg(reply, type);
    value back = net->msgToValue(wire, type);
    benchmark::DoNotOptimize(back);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTripThroughWire);

}  // namespace

// Supplies main, which runs the three registered benchmarks.
BENCHMARK_MAIN();
