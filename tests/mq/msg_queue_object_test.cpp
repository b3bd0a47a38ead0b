// The "MsgQueue" script object as the pages use it: created from the
// online configuration's settings, "send" run on a worker (as "threadTask"
// does), events delivered on the script thread.
#include "MsgQueue/MsgQueue.h"

#include <gtest/gtest.h>

#include <thread>

#include "MqObjectSuite.h"
#include "ScriptHandlers.h"

using engine::value;
using namespace std::chrono_literals;

namespace {

class MsgQueueObjectTest : public mq_test::MqObjectSuite {
 protected:
  // Hands MsgQueue::create the address of the settings map and returns the script object that the
  // tests then drive with callMethod.
  static value create(const value& s) { return MsgQueue::create(&s); }

  // Runs send on a worker thread, as "threadTask" does.
  static value sendOnWorker(const value& queue, const value& options) {
    value result;
    // The lambda captures result, queue and options by reference, and join waits for it before
    // returning, so none of them is read after this frame ends.
    std::thread worker([&] { result = callMethod(queue, "send", {options}); });
    worker.join();
    return result;
  }
};

// Bytes whose values depend on position, so a lost, moved or cut byte changes what the service
// stores. The uint8_t cast wraps: i = 10 gives 310 + 1 = 311, stored as 55. n = 0 gives an empty
// payload.
std::vector<uint8_t> record(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 31 + i / 7);
  return bytes;
}

}  // namespace

TEST(MsgQueueSettings, ReadAsThePagesGiveThem) {
  struct Case {
    value timeout;
    long expectMs;
  } cases[] = {{value(5000), 5000}, {value(300), 300}, {value(), 10000}, {value("5000"), 10000},
               {value(0), 10000},   {value(-5), 10000}, {value(2.5), 10000}};
  for (const auto& c : cases) {
    value s = value::make_map({{"endpoint", "http://h"}, {"sendTimeout", c.timeout}});
    // Streaming the timeout's text names the failing row, because the loop gives no other trace.
    EXPECT_EQ(MsgQueue::readSettings(s).sendTimeout.count(), c.expectMs) << c.timeout.to_string();
  }
  // A value that is not a string is stored as its text, so the number 42 becomes the tag "42".
  auto s = MsgQueue::readSettings(value::make_map({{"endpoint", "http://h:1"}, {"tag", 42}}));
  EXPECT_EQ(s.endpoint, "http://h:1");
  EXPECT_EQ(s.tag, "42");
  EXPECT_EQ(s.topic, "undefined") << "a missing key is the engine's text of undefined";
}

// Three sizes are sent: 0 bytes with a tag, 1000 bytes plain, and 70000 bytes with an instance and
// a tag. Each must arrive as exactly one message with its tag and instance unchanged.
TEST_F(MsgQueueObjectTest, SendsRecordsByteExact) {
  struct Case {
    std::string topic, instance, tag;
    size_t size;
  } cases[] = {{"obj-plain", "", "", 1000}, {"obj-tag", "", "3.2.1", 0}, {"obj-inst-tag", "MQ_INST", "3.2.1", 70000}};
  for (const auto& c : cases) {
    value queue = create(settings(c.topic, c.instance, c.tag));
    // A new ScriptHandlers is made for each case, so waitFor(1) only sees events from this case's
    // send.
    ScriptHandlers handlers(*script);
    auto payload = record(c.size);
    value sent = sendOnWorker(queue, handlers.options({{"data", value::make_bytes(payload)}}));
    // send returns true on the worker, and the outcome also arrives as a "success" event whose two
    // arguments are both 0.
    EXPECT_EQ(sent, value(true)) << c.topic;
    auto events = handlers.waitFor(1);
    ASSERT_EQ(events.size(), 1u) << c.topic;
    EXPECT_EQ(events[0].name, "success");
    EXPECT_EQ(events[0].a, value(0));
    EXPECT_EQ(events[0].b, value(0));
    EXPECT_FALSE(handlers.offThread());
    auto r = service->records(c.topic);
    // Exactly one stored message shows that the send was not repeated.
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].payload, std::string(payload.begin(), payload.end())) << c.topic;
    EXPECT_EQ(r.messages[0].tag, c.tag);
    EXPECT_EQ(r.messages[0].instance, c.instance);
  }
}

// Each failure makes send return false and raises one "error" event. Its first argument is a
// symbol and its second is -1. Only the leading part of the text is compared, because these rows
// do not fix what follows "curl error N: " or "HTTP 502: ".
TEST_F(MsgQueueObjectTest, FailuresReachTheErrorHandler) {
  struct Case {
    std::string name, topic, key;
    int timeoutMs;
    std::string text;
  } cases[] = {
      {"wrong key", "obj-refused", "bad-key", 5000,
       "SignatureDoesNotMatch:The request signature we calculated does not match the signature you provided."},
      {"4xx document", "fault-4xx", mq_test::kAccessKey, 5000, "TopicNotExist:The topic you provided does not exist."},
      {"5xx retried", "fault-5xx", mq_test::kAccessKey, 5000, "ServiceUnavailable:The service is busy, try again later."},
      {"not XML", "fault-notxml", mq_test::kAccessKey, 5000, "MQExceptionBase: unexpected answer, HTTP 502: "},
      {"time-out", "fault-delay", mq_test::kAccessKey, 400, "MQExceptionBase: curl error 28: "},
      {"dropped", "fault-drop", mq_test::kAccessKey, 5000, "MQExceptionBase: curl error 18: "},
  };
  for (const auto& c : cases) {
    // Only the wrong-key row uses another access key. Only the time-out row sets 400 ms, which is
    // short enough to expire before the delayed answer comes.
    value queue = create(settings(c.topic, "", "t", value(c.timeoutMs), c.key));
    ScriptHandlers handlers(*script);
    // Anything the send logs on stderr is captured and dropped to keep the test output quiet; its
    // text is not checked.
    testing::internal::CaptureStderr();
    value sent = sendOnWorker(queue, handlers.options({{"data", value::make_bytes(record(10))}}));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sent, value(false)) << c.name;
    auto events = handlers.waitFor(1);
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].name, "error") << c.name;
    EXPECT_TRUE(events[0].a.is_symbol()) << c.name;
    // With a start of 0, substr given a length past the end just returns the whole text. A shorter
    // message therefore fails the comparison instead of throwing.
    EXPECT_EQ(events[0].a.str().substr(0, c.text.size()), c.text) << c.name << ": " << events[0].a.str();
    EXPECT_EQ(events[0].b, value(-1));
  }
}

// The stand-in answers "fault-delay" after 3 s: the settings' 400 ms time
// out, a send given its own longer time-out waits for the answer, and a
// time-out that is no positive integer falls back to the settings'.
TEST_F(MsgQueueObjectTest, ASendMayTakeItsOwnTimeOut) {
  // The queue's own time-out is 400 ms; only the row with the integer 20000 overrides it.
  value queue = create(settings("fault-delay", "", "t", value(400)));
  struct Case {
    value timeout;
    bool sent;
  } cases[] = {{value(), false}, {value(0), false}, {value("20000"), false}, {value(20000), true}};
  // Attempts are counted from a baseline because other tests also send to this topic. Four rows
  // giving four attempts means that no timed-out send was retried.
  const int before = service->records("fault-delay").attempts;
  for (const auto& c : cases) {
    ScriptHandlers handlers(*script);
    testing::internal::CaptureStderr();
    value sent = sendOnWorker(queue, handlers.options({{"data", value::make_bytes(record(10))}, {"timeout", c.timeout}}));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sent, value(c.sent)) << c.timeout.to_string();
    auto events = handlers.waitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, c.sent ? "success" : "error") << c.timeout.to_string();
  }
  EXPECT_EQ(service->records("fault-delay").attempts - before, 4);
}

// Data that is not bytes (undefined, text, an array) is refused before anything is sent and is
// reported through an "error" event, so attempts stay at 0.
TEST_F(MsgQueueObjectTest, DataThatIsNotBytesIsRefused) {
  value queue = create(settings("obj-nobytes"));
  for (value data : {value(), value("text"), value::make_array({value(1)})}) {
    ScriptHandlers handlers(*script);
    EXPECT_EQ(sendOnWorker(queue, handlers.options({{"data", data}})), value(false));
    auto events = handlers.waitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "error");
    EXPECT_EQ(events[0].a.str(), "data require byte type.");
  }
  EXPECT_EQ(service->records("obj-nobytes").attempts, 0);
  // After destroy returns 0, send returns the error string "invalid instance" instead of false,
  // and the service still sees no attempt.
  EXPECT_EQ(callMethod(queue, "destroy"), value(0));
  ScriptHandlers handlers(*script);
  value refused = sendOnWorker(queue, handlers.options({{"data", value::make_bytes(record(3))}}));
  EXPECT_TRUE(refused.is_error_string());
  EXPECT_EQ(refused.str(), "invalid instance") << "destroy ends the object";
  EXPECT_EQ(service->records("obj-nobytes").attempts, 0);
  // The passport registers the class under the script name "MsgQueue".
  EXPECT_EQ(MsgQueue::passport().name, "MsgQueue");
}
