// Messages per second published to the local mq-service through the
// "MsgQueue" script object (send on a worker, "success" delivered on the
// script thread), as a ratio against our queue client called directly with
// a body packed beforehand, same stand-in, same run. Then the cost of the
// body encoding for a 64 KiB payload against plain Zstandard level 5.
#include <zstd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>

#include "MqStandIn.h"
#include "MsgQueue/HttpProducer.h"
#include "MsgQueue/MsgQueue.h"
#include "ScriptHandlers.h"

using engine::value;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMessages = 3000;
constexpr size_t kRecordSize = 600;  // a typical serialised learning record
constexpr int kEncodings = 300;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Text-like bytes: compressible the way records and logs are.
std::string payload(size_t n) {
  static const char* words[] = {"word", "lesson", "review", "missed", "learned", "2026-12-14", "score", "unit"};
  std::mt19937 rng(3);
  std::string s;
  while (s.size() < n) s += std::string(words[rng() % 8]) + char('0' + rng() % 10) + ' ';
  s.resize(n);
  return s;
}

double directPerSecond(const std::string& endpoint, const std::string& record) {
  mq::http::sdk::MQClient client(endpoint, mq_test::kAccessId, mq_test::kAccessKey, 200, std::chrono::seconds(10),
                                 std::chrono::seconds(35));
  auto producer = client.getProducerRef("bench-direct");
  std::string body = HttpProducer::packMessage(reinterpret_cast<const uint8_t*>(record.data()), record.size());
  mq::http::sdk::PublishMessageResponse resp;
  auto start = Clock::now();
  for (int i = 0; i < kMessages; ++i) producer->publishMessage(body, "bench", resp);
  return kMessages / seconds(Clock::now() - start);
}

double objectPerSecond(const std::string& endpoint, const std::string& record, TestScriptThread& script,
                       bool awaitSuccess) {
  value settings = value::make_map({{"endpoint", endpoint},
                                    {"accessKey", mq_test::kAccessId},
                                    {"secretKey", mq_test::kAccessKey},
                                    {"topic", "bench-object"},
                                    {"instanceID", ""},
                                    {"tag", "bench"},
                                    {"sendTimeout", 10000}});
  value queue = MsgQueue::create(&settings);
  value data = value::make_bytes(record.data(), record.size());
  auto start = Clock::now();
  // One send at a time, each waiting for its "success", as the pages do.
  for (int i = 0; i < kMessages; ++i) {
    if (!awaitSuccess) {
      callMethod(queue, "send", {value::make_map({{"data", data}})});
      continue;
    }
    ScriptHandlers handlers(script);
    callMethod(queue, "send", {handlers.options({{"data", data}})});
    handlers.waitFor(1);
  }
  script.flush();
  return kMessages / seconds(Clock::now() - start);
}

}  // namespace

int main() {
  mq_test::MqStandIn service;
  auto script = TestScriptThread::start();
  const std::string record = payload(kRecordSize);
  // Warm both roads (connections, allocations) before measuring.
  directPerSecond(service.endpoint(), record);
  double direct = directPerSecond(service.endpoint(), record);
  double object = objectPerSecond(service.endpoint(), record, *script, true);
  double unawaited = objectPerSecond(service.endpoint(), record, *script, false);
  std::printf("publish %zu-byte records: script object %.0f msg/s, direct client %.0f msg/s, ratio %.2f\n",
              kRecordSize, object, direct, object / direct);
  std::printf("  script object without waiting for each \"success\" on the script thread: %.0f msg/s, ratio %.2f\n",
              unawaited, unawaited / direct);

  auto packStart = Clock::now();
  for (int i = 0; i < kEncodings; ++i)
    HttpProducer::packMessage(reinterpret_cast<const uint8_t*>(record.data()), record.size());
  std::printf("body encoding of a %zu-byte record: %.1f us\n", kRecordSize,
              seconds(Clock::now() - packStart) * 1e6 / kEncodings);

  const std::string big = payload(64 * 1024);
  std::string out(ZSTD_compressBound(big.size()), '\0');
  auto start = Clock::now();
  for (int i = 0; i < kEncodings; ++i) ZSTD_compress(&out[0], out.size(), big.data(), big.size(), 5);
  double zstdUs = seconds(Clock::now() - start) * 1e6 / kEncodings;
  start = Clock::now();
  size_t length = 0;
  for (int i = 0; i < kEncodings; ++i)
    length = HttpProducer::packMessage(reinterpret_cast<const uint8_t*>(big.data()), big.size()).size();
  double packUs = seconds(Clock::now() - start) * 1e6 / kEncodings;
  std::printf("body encoding of 64 KiB: %.0f us (body %zu chars), plain zstd level 5 %.0f us, ratio %.2f\n", packUs,
              length, zstdUs, packUs / zstdUs);
  engine::main_thread::install(nullptr);
  script->stop();
  return 0;
}
