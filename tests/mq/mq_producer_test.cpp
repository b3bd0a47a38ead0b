// HttpProducer and our queue client against the mq-service stand-in.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <random>
#include <thread>

#include "MqStandIn.h"
#include "RefusingPort.h"
#include "MsgQueue/HttpProducer.h"
#include "System.Net.MQ/RequestSignature.h"

using namespace std::chrono_literals;
using mq_test::MqStandIn;
namespace b64 = System::Security::Cryptography::Cryptopp;

namespace {

// Builds reproducible bytes for a seed. A draw divisible by 7 yields NUL, otherwise a second draw
// gives the byte, so every payload contains NULs that packing must preserve.
std::string sample(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(rng() % 7 == 0 ? 0 : rng());  // NULs included
  return s;
}

// An empty tag selects the untagged overload, so the cases exercise both publishPacked overloads.
bool publish(HttpProducer& p, const std::string& payload, const std::string& tag) {
  auto bytes = reinterpret_cast<const uint8_t*>(payload.data());
  return tag.empty() ? p.publishPacked(bytes, payload.size()) : p.publishPacked(bytes, payload.size(), tag);
}

// One MqStandIn serves the whole suite and keeps records per topic, so each test uses its own
// topic names. The key parameter can be changed to provoke a signature refusal.
class MqProducerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new MqStandIn; }
  static void TearDownTestSuite() { delete service; }
  HttpProducer producer(const std::string& topic, const std::string& instance = "",
                        std::chrono::milliseconds timeout = 5000ms, const std::string& key = mq_test::kAccessKey) {
    return HttpProducer(service->endpoint(), mq_test::kAccessId, key, topic, instance, timeout);
  }
  static MqStandIn* service;
};
MqStandIn* MqProducerTest::service = nullptr;

}  // namespace

// textToSign puts the method, an empty field, the content type, the date, the x-mq headers and the
// resource on separate lines. The signature is HMAC-SHA1 in Base64, as the openssl command below
// reproduces.
TEST(MqSignature, KnownAnswerFromOpenssl) {
  const std::string text = mq::http::sdk::textToSign("POST", "text/xml;charset=UTF-8", "Thu, 17 Mar 2016 08:00:00 GMT",
                                                     {{"x-mq-version", "2015-06-06"}},
                                                     "/topics/learn_record/messages?ns=MQ_INST_1");
  // printf '%s' "$text" | openssl dgst -sha1 -hmac 'test-secret-key' -binary | base64
  EXPECT_EQ(mq::http::sdk::signature("test-secret-key", text), "hydfQZptk8YNyfXv3rErfAR+1IF=");
  // The same vector from the openssl tool now, so the constant cannot drift.
  std::string command = "printf '%s' '" + text + "' | openssl dgst -sha1 -hmac 'test-secret-key' -binary | base64";
  // The shell runs the command, and fgets reads its single output line including the newline,
  // hence the trailing newline in the comparison.
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[128] = {0};
  ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
  pclose(pipe);
  EXPECT_EQ(std::string(line), "hydfQZptk8YNyfXv3rErfAR+1IF=\n");
  // Names are taken in lower case and sorted by bytes.
  EXPECT_EQ(mq::http::sdk::textToSign("POST", "t", "d", {{"X-MQ-b", "2"}, {"x-mq-A", "1"}}, "/r"),
            "POST\n\nt\nd\nx-mq-a:1\nx-mq-b:2\n/r");
}

// httpDate turns seconds since the Unix epoch into an RFC 1123 date in GMT; 0 gives the epoch
// itself.
TEST(MqSignature, DateIsRfc1123InGmt) {
  EXPECT_EQ(mq::http::sdk::httpDate(1458201600), "Thu, 17 Mar 2016 08:00:00 GMT");
  EXPECT_EQ(mq::http::sdk::httpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

// A packed body is one unwrapped Base64 line holding a 4-byte big-endian CRC32 of the rest, then a
// Zstandard frame. The sizes cover an empty payload, one byte, and multi-block payloads.
TEST(MqBody, PackedFormat) {
  for (size_t n : {size_t(0), size_t(1), size_t(65536), size_t(300000)}) {
    std::string payload = sample(n, unsigned(n));
    std::string body = HttpProducer::packMessage(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    ASSERT_EQ(body.find('\n'), std::string::npos);
    std::string packed = b64::fromBase64(body);
    ASSERT_GE(packed.size(), 4u);
    // Padded Base64 without line breaks takes 4 characters per started group of 3 bytes; for
    // example, 10 packed bytes give 4 × ((10 + 2) / 3) = 16 characters.
    EXPECT_EQ(body.size(), 4 * ((packed.size() + 2) / 3)) << "one padded line";
    uint32_t crc = 0;
    // Rebuilds the CRC big-endian from the first four bytes.
    for (int i = 0; i < 4; ++i) crc = (crc << 8) | uint8_t(packed[size_t(i)]);
    EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(packed.data() + 4), uInt(packed.size() - 4))) << n;
    std::string out(n, '\0');
    // The output buffer is exactly n bytes, so a frame that decodes to more fails instead of
    // passing.
    size_t got = ZSTD_decompress(out.data(), out.size(), packed.data() + 4, packed.size() - 4);
    ASSERT_FALSE(ZSTD_isError(got)) << ZSTD_getErrorName(got);
    EXPECT_EQ(got, n);
    EXPECT_EQ(out, payload);
  }
}

// The tag with XML special characters must survive escaping in the request. The empty payload and
// the 200000-byte payload cover both size extremes, and each topic must record exactly one
// attempt.
TEST_F(MqProducerTest, PublishesWithAndWithoutTagAndInstance) {
  struct Case {
    std::string topic, instance, tag;
    size_t size;
  } cases[] = {
      {"plain", "", "", 100},
      {"tagged", "", "v1.2 <&>\"'", 5000},
      {"inst", "MQ_INST_1", "", 0},
      {"inst-tagged", "MQ_INST_2", "4.0.1", 200000},
  };
  for (const auto& c : cases) {
    auto p = producer(c.topic, c.instance);
    std::string payload = sample(c.size, unsigned(c.size) + 7);
    ASSERT_TRUE(publish(p, payload, c.tag)) << c.topic << ": " << p.lastError();
    EXPECT_EQ(p.lastError(), "");
    auto r = service->records(c.topic);
    ASSERT_EQ(r.messages.size(), 1u) << c.topic;
    EXPECT_EQ(r.messages[0].payload, payload) << c.topic;
    EXPECT_EQ(r.messages[0].tag, c.tag);
    EXPECT_EQ(r.messages[0].instance, c.instance);
    EXPECT_EQ(r.attempts, 1);
  }
}

TEST_F(MqProducerTest, ConnectionsAreReusedAcrossPublishes) {
  auto p = producer("many");
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(publish(p, "record " + std::to_string(i), "")) << p.lastError();
  auto r = service->records("many");
  ASSERT_EQ(r.messages.size(), 20u);
  EXPECT_EQ(r.messages[19].payload, "record 19");
  // With 20 publishes on one producer, a connection count of 1 shows the connection is kept alive
  // and reused.
  EXPECT_EQ(r.connections, 1) << "one kept-alive connection";
}

// Refusals and the 5xx or non-XML answers are kRefused; the 5xx and non-XML cases are tried three
// times, while signature and 4xx refusals are tried once. A dropped answer is tried once and
// reported as kUnknown, because the request went out.
TEST_F(MqProducerTest, FailuresBecomeTheLastError) {
  struct Case {
    std::string name, topic, key, error, logged;
    int attempts;
    IBaseProducer::Failure failure;  // an answer refused it, or it went and the answer broke off
  } cases[] = {
      {"wrong key", "refused", "not-the-key",
       "SignatureDoesNotMatch:The request signature we calculated does not match the signature you provided.",
       "Request Failed: SignatureDoesNotMatch, requestId is:5F3C", 1, IBaseProducer::Failure::kRefused},
      {"4xx document", "fault-4xx", mq_test::kAccessKey, "TopicNotExist:The topic you provided does not exist.",
       "Request Failed: TopicNotExist, requestId is:5F3C", 1, IBaseProducer::Failure::kRefused},
      {"5xx retried", "fault-5xx", mq_test::kAccessKey, "ServiceUnavailable:The service is busy, try again later.",
       "Request Failed: ServiceUnavailable, requestId is:5F3C", 3, IBaseProducer::Failure::kRefused},
      {"not XML", "fault-notxml", mq_test::kAccessKey,
       "MQExceptionBase: unexpected answer, HTTP 502: Bad Gateway: the queue is not reachable",
       "Request Failed: MQExceptionBase: unexpected answer, HTTP 502", 3, IBaseProducer::Failure::kRefused},
      {"dropped", "fault-drop", mq_test::kAccessKey, "MQExceptionBase: curl error 18: ",
       "Request Failed: MQExceptionBase: curl error 18: ", 1, IBaseProducer::Failure::kUnknown},
  };
  for (const auto& c : cases) {
    auto p = producer(c.topic, "", 5000ms, c.key);
    // stderr is captured so the logged "Request Failed" line can be checked.
    testing::internal::CaptureStderr();
    bool ok = publish(p, "payload", "tag");
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok) << c.name;
    // Only the prefix is compared, because lastError may carry more text after the expected code
    // and message.
    EXPECT_EQ(p.lastError().substr(0, c.error.size()), c.error) << c.name << ": " << p.lastError();
    EXPECT_EQ(p.lastFailure(), c.failure) << c.name;
    EXPECT_NE(logged.find(c.logged), std::string::npos) << c.name << ": " << logged;
    auto r = service->records(c.topic);
    EXPECT_EQ(r.attempts, c.attempts) << c.name;
    EXPECT_TRUE(r.messages.empty()) << c.name;
  }
}

TEST_F(MqProducerTest, A5xxThatClearsIsRetriedToSuccess) {
  auto p = producer("flaky-5xx");
  ASSERT_TRUE(publish(p, "again", "")) << p.lastError();
  auto r = service->records("flaky-5xx");
  // Two attempts: the first 5xx answer is retried, and the retry succeeds.
  EXPECT_EQ(r.attempts, 2);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].payload, "again");
}

TEST_F(MqProducerTest, ATimeOutUnderOneSecondStaysInMilliseconds) {
  // The stand-in answers after 3 s: a time-out read as whole seconds (0:
  // none) would end in success, so code 28 shows the milliseconds held.
  auto p = producer("fault-delay", "", 300ms);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(publish(p, "late", ""));
  testing::internal::GetCapturedStderr();
  // rfind with position 0 returns 0 only when lastError starts with the given text, so this is a
  // prefix test.
  EXPECT_EQ(p.lastError().rfind("MQExceptionBase: curl error 28: ", 0), 0u) << p.lastError();
  EXPECT_EQ(p.lastFailure(), IBaseProducer::Failure::kUnknown) << "the request went out: the queue may have it";
}

// A refused connection gives curl error 7 and kNotSent, because nothing reached a queue.
TEST_F(MqProducerTest, AnUnreachableQueueFailsWithTheTransportText) {
  RefusingPort down;
  HttpProducer p(down.endpoint(), "id", "key", "t", "", 2000ms);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(publish(p, "x", ""));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.lastError().rfind("MQExceptionBase: curl error 7: ", 0), 0u) << p.lastError();
  EXPECT_EQ(p.lastFailure(), IBaseProducer::Failure::kNotSent) << "nothing reached a queue";
}

// Four threads each publish 10 messages through one shared good producer, so 40 must arrive. The
// shared bad producer keeps the text of a failure as its lastError.
TEST_F(MqProducerTest, OneProducerServesOverlappingPublishes) {
  auto good = producer("overlap");
  auto bad = producer("fault-4xx", "overlap-inst");
  std::vector<std::thread> threads;
  testing::internal::CaptureStderr();
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(publish(good, std::to_string(t) + ":" + std::to_string(i), "x")) << good.lastError();
        EXPECT_FALSE(publish(bad, "y", ""));
      }
    });
  for (auto& t : threads) t.join();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(service->records("overlap").messages.size(), 40u);
  EXPECT_EQ(bad.lastError(), "TopicNotExist:The topic you provided does not exist.");
}
