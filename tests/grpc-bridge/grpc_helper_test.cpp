// GrpcHelper against the local api-service: real HTTP/2 on loopback, replies
// compressed with "zstdcompressor" exactly as the service sends them.
#include "grpc-bridge/grpc_helper.h"

#include <gtest/gtest.h>

#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "api_service_process.h"
#include "test_protos.h"

using google::protobuf::Message;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Collects results that arrive on other threads.
template <class T>
class Inbox {
 public:
  // Appends under the lock and wakes every waiter, so that each waitFor rechecks its count against
  // the new size.
  void push(T v) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(v));
    changed_.notify_all();
  }
  // Returns a copy of whatever has arrived once at least n items are in or the limit passes. On
  // timeout the copy can be shorter than n, so callers compare its size rather than trust the
  // wait.
  std::vector<T> waitFor(size_t n, milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return items_.size() >= n; });
    return items_;
  }
  // A snapshot taken without waiting. Tests use it right after an operation that must already have
  // run its callbacks, or after a pause to catch a callback that ran twice.
  std::vector<T> items() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<T> items_;
};

// The outcome of one finished call or stream: the gRPC status code as an int, plus its message.
struct Result {
  int code;
  std::string message;
};

// One api-service process serves the whole suite. GoogleTest builds a new fixture for each test,
// so each test gets a fresh helper and message factory connected to that same process.
class GrpcHelperTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. The process lives in a static pointer until
  // TearDownTestSuite deletes it, which stops the service.
  static void SetUpTestSuite() { service_ = new ApiServiceProcess(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  // A fatal failure here skips the test body, so no test runs against a helper that could not
  // connect.
  void SetUp() override { ASSERT_TRUE(helper_.connect(service_->address())); }

  std::unique_ptr<Message> msg(const std::string& type, const std::string& text = "") {
    return protos_.make(type, text);
  }
  // Starts an asynchronous call whose messages live until it completes.
  void start(const std::string& method, const std::string& requestType, const std::string& requestText,
             const std::string& responseType, Inbox<Result>& inbox, const HeaderMap& headers = {}) {
    // The helper receives only a reference and a raw pointer. The shared pointers copied into the
    // callback keep both messages alive after start returns, until the callback itself is gone.
    std::shared_ptr<Message> request = msg(requestType, requestText);
    std::shared_ptr<Message> response = msg(responseType);
    // The inbox is captured by reference, so it must outlive every call started with it.
    helper_.callAsync(method, headers, *request, response.get(), [request, response, &inbox](const grpc::Status& s) {
      inbox.push({int(s.error_code()), s.error_message()});
    });
  }

  static ApiServiceProcess* service_;
  TestProtos protos_;
  GrpcHelper helper_;
};
ApiServiceProcess* GrpcHelperTest::service_ = nullptr;

// Without a connected channel, the stream operations refuse and calls fail rather than hang. The
// async callback runs once, and nothing stays pending.
TEST(GrpcHelperWithoutChannel, AnswersEmptyAndFailsCallsOnce) {
  TestProtos protos;
  GrpcHelper helper;
  EXPECT_EQ(helper.getState(), 0);
  EXPECT_TRUE(helper.allRequestsFinished());
  EXPECT_EQ(helper.timeout(), 16777215);
  EXPECT_FALSE(helper.waitForConnected(100));
  auto plan = protos.make("appApi.test.StreamPlan");
  EXPECT_FALSE(helper.sendStream(*plan));
  EXPECT_FALSE(helper.closeStream());
  EXPECT_FALSE(helper.initStream("/appApi.test.Test/Echo", {}, protos.make("appApi.test.EchoMessage"),
                                 [](Message&) {}, [](const grpc::Status&) {}));

  auto request = protos.make("appApi.OnlineConfigRequest");
  auto response = protos.make("appApi.OnlineConfigResponse");
  EXPECT_EQ(helper.callBlocking("/appApi.Engine/OnlineConfig", {}, *request, response.get()).error_code(),
            grpc::StatusCode::UNAVAILABLE);
  Inbox<int> done;
  helper.callAsync("/appApi.Engine/OnlineConfig", {}, *request, response.get(),
                   [&](const grpc::Status& s) { done.push(int(s.error_code())); });
  // 14 is UNAVAILABLE, the same code the blocking call returned just above.
  EXPECT_EQ(done.waitFor(1), std::vector<int>{14});
  // The pause gives a second, duplicate invocation of the callback time to show up in the count.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(done.items().size(), 1u);
  EXPECT_TRUE(helper.allRequestsFinished());
}

TEST_F(GrpcHelperTest, BlockingAndAsyncCallsDecodeCompressedReplies) {
  EXPECT_EQ(helper_.getState(), 2);
  auto request = msg("appApi.OnlineConfigRequest", "appId: 6 client: 'windows' env: 'production' version: 1");
  auto config = msg("appApi.OnlineConfigResponse");
  grpc::Status s = helper_.callBlocking("/appApi.Engine/OnlineConfig", {}, *request, config.get());
  ASSERT_TRUE(s.ok()) << s.error_message();
  const auto* field = config->GetDescriptor()->FindFieldByName("config");
  // The config field carries JSON text. Its BASE_API must equal the address the helper dialled, so
  // the blocking reply was decoded intact.
  auto parsed = nlohmann::json::parse(config->GetReflection()->GetString(*config, field));
  EXPECT_EQ(parsed["BASE_API"], service_->address());

  auto check = msg("appApi.CheckUpdateRequest", "client: 'windows' version: 1 appId: 6");
  auto update = msg("appApi.CheckUpdateResponse");
  Inbox<int> done;
  helper_.callAsync("/appApi.Engine/CheckUpdate", {{"publickey", "123456"}}, *check, update.get(),
                    [&](const grpc::Status& st) { done.push(int(st.error_code())); });
  EXPECT_EQ(done.waitFor(1), std::vector<int>{0});
  // ShortDebugString prints only the fields that are set, so the reply decoded into exactly one
  // set field, appId 6.
  EXPECT_EQ(update->ShortDebugString(), "appId: 6");
  EXPECT_TRUE(helper_.allRequestsFinished());
}

TEST_F(GrpcHelperTest, StatusesPassThrough) {
  struct Case {
    const char* name;
    std::string method, requestType, requestText, responseType;
    int64_t timeoutMs;
    int code;
    std::string message;  // empty: not checked
  };
  // Each case runs once blocking and once asynchronously with the same expectations. A zero or
  // negative timeout must fail with 4 even for a reply that is due at once. A 5000000-byte blob
  // exceeds the receive limit, while the 3000000-byte blob in the next test stays within it.
  const Case cases[] = {
      {"service status with a non-ASCII message", "/appApi.test.Test/Status", "appApi.test.StatusRequest",
       "code: 16 message: 'token expired: \xe4\xbb\xa4\xe7\x89\x8c 100%'", "appApi.Empty", 10000, 16,
       "token expired: \xe4\xbb\xa4\xe7\x89\x8c 100%"},
      {"zero timeout", "/appApi.test.Test/Delay", "appApi.test.DelayRequest", "ms: 0", "appApi.test.DelayReply", 0,
       4, ""},
      {"negative timeout", "/appApi.test.Test/Delay", "appApi.test.DelayRequest", "ms: 0", "appApi.test.DelayReply",
       -5, 4, ""},
      {"deadline before the delayed answer", "/appApi.test.Test/Delay", "appApi.test.DelayRequest", "ms: 3000",
       "appApi.test.DelayReply", 200, 4, ""},
      {"reply that does not decode", "/appApi.test.Test/Corrupt", "appApi.Empty", "", "appApi.test.DelayReply",
       10000, 12, "No message returned for unary request"},
      {"reply that decodes beyond the receive limit", "/appApi.test.Test/Blob", "appApi.test.BlobRequest",
       "size: 5000000", "appApi.test.DelayReply", 10000, 12, "No message returned for unary request"},
      {"unknown method", "/appApi.Engine/NoSuchMethod", "appApi.Empty", "", "appApi.Empty", 10000, 12, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The timeout stays set on the fixture's helper, so every case sets its own before both of its
    // calls.
    helper_.setTimeout(c.timeoutMs);
    auto request = msg(c.requestType, c.requestText);
    auto response = msg(c.responseType);
    grpc::Status s = helper_.callBlocking(c.method, {}, *request, response.get());
    EXPECT_EQ(int(s.error_code()), c.code) << s.error_message();
    if (!c.message.empty()) EXPECT_EQ(s.error_message(), c.message);

    Inbox<Result> done;
    start(c.method, c.requestType, c.requestText, c.responseType, done);
    auto results = done.waitFor(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, c.code) << results[0].message;
    if (!c.message.empty()) EXPECT_EQ(results[0].message, c.message);
  }
}

TEST_F(GrpcHelperTest, LargeReplyWithinTheLimitArrivesWhole) {
  auto request = msg("appApi.test.BlobRequest", "size: 3000000");
  auto reply = msg("appApi.test.DelayReply");
  ASSERT_TRUE(helper_.callBlocking("/appApi.test.Test/Blob", {}, *request, reply.get()).ok());
  EXPECT_EQ(reply->GetReflection()->GetString(*reply, reply->GetDescriptor()->FindFieldByName("text")).size(),
            3000000u);
}

// Results are stored in the order in which calls end. The status call, started second, must finish
// before the 400 ms delay, so it comes first with message "second", and the delay follows with
// code 0.
TEST_F(GrpcHelperTest, CallsCompleteInTheOrderTheyEnd) {
  Inbox<Result> done;
  start("/appApi.test.Test/Delay", "appApi.test.DelayRequest", "ms: 400", "appApi.test.DelayReply", done);
  start("/appApi.test.Test/Status", "appApi.test.StatusRequest", "code: 5 message: 'second'", "appApi.Empty", done);
  auto results = done.waitFor(2);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].message, "second");
  EXPECT_EQ(results[1].code, 0);
}

// Keys with a space, empty keys and pseudo-headers starting with ':' are refused before any call
// is made. So are values with a line feed or non-ASCII bytes. The async form throws without ever
// running its callback.
TEST_F(GrpcHelperTest, HeaderKeysAreCheckedBeforeTheyReachGrpc) {
  auto request = msg("appApi.CheckUpdateRequest");
  auto response = msg("appApi.CheckUpdateResponse");
  // Upper case is lower-cased (header names are case-insensitive).
  EXPECT_TRUE(helper_.callBlocking("/appApi.Engine/CheckUpdate", {{"Token", "abc"}, {"grpc-accept-encoding", "zstdcompressor"}},
                                   *request, response.get())
                  .ok());
  for (const HeaderMap& bad : {HeaderMap{{"bad key", "1"}}, HeaderMap{{"", "1"}}, HeaderMap{{":path", "/x"}},
                               HeaderMap{{"token", "line\nbreak"}}, HeaderMap{{"token", "\xe4\xbb\xa4"}}}) {
    EXPECT_THROW(helper_.callBlocking("/appApi.Engine/CheckUpdate", bad, *request, response.get()),
                 std::invalid_argument);
    bool called = false;
    EXPECT_THROW(helper_.callAsync("/appApi.Engine/CheckUpdate", bad, *request, response.get(),
                                   [&](const grpc::Status&) { called = true; }),
                 std::invalid_argument);
    EXPECT_FALSE(called);
  }
  // True here shows that the rejected calls left nothing registered as pending.
  EXPECT_TRUE(helper_.allRequestsFinished());
}

// connect gives up after roughly 4.5 to 8 seconds. Meanwhile the channel already in place keeps
// its state, still answers calls and still reports itself as connected.
TEST_F(GrpcHelperTest, FailedConnectKeepsTheOlderChannel) {
  auto t0 = steady_clock::now();
  EXPECT_FALSE(helper_.connect("127.0.0.1:" + std::to_string(closedPort())));
  auto waited = steady_clock::now() - t0;
  EXPECT_GE(waited, 4500ms);
  EXPECT_LE(waited, 8s);
  EXPECT_EQ(helper_.getState(), 2);
  auto request = msg("appApi.CheckUpdateRequest");
  auto response = msg("appApi.CheckUpdateResponse");
  EXPECT_TRUE(helper_.callBlocking("/appApi.Engine/CheckUpdate", {}, *request, response.get()).ok());
  EXPECT_TRUE(helper_.waitForConnected(1000));
}

// Five calls wait 10 s on the service. The 100 ms pause lets them go out before shutdown. shutdown
// cancels them all and has run every callback by the time it returns, because items() is read
// without waiting.
TEST_F(GrpcHelperTest, ShutdownWithPendingCallsEndsEachOnceAndPromptly) {
  Inbox<Result> done;
  for (int i = 0; i < 5; ++i)
    start("/appApi.test.Test/Delay", "appApi.test.DelayRequest", "ms: 10000", "appApi.test.DelayReply", done);
  std::this_thread::sleep_for(100ms);
  auto t0 = steady_clock::now();
  helper_.shutdown();
  // Well before the replies are due: shutdown cancels, it does not wait
  // (a generous bound, as sanitizer builds on a busy machine are slow).
  EXPECT_LT(steady_clock::now() - t0, 5s);
  auto results = done.items();
  ASSERT_EQ(results.size(), 5u);
  for (const auto& r : results) EXPECT_EQ(r.code, int(grpc::StatusCode::CANCELLED));
  EXPECT_TRUE(helper_.allRequestsFinished());
  helper_.shutdown();  // a second shutdown does nothing

  // After shutdown a call fails at once instead of touching the closed queue.
  auto request = msg("appApi.Empty");
  auto response = msg("appApi.Empty");
  // -1 marks a callback that has not run yet. The check right after callAsync needs the callback
  // to run before callAsync returns.
  int code = -1;
  helper_.callAsync("/appApi.test.Test/Status", {}, *request, response.get(),
                    [&](const grpc::Status& s) { code = int(s.error_code()); });
  EXPECT_EQ(code, int(grpc::StatusCode::CANCELLED));
}

// A shutdown that comes while other threads are starting calls ends each
// call exactly once, cancelled, and never closes the queue under a start
// (gRPC aborts the process then).
TEST_F(GrpcHelperTest, ShutdownWhileCallsAreStartingEndsEachOnce) {
  // 4 × 25 = 100 calls in all, each with a 10 s delay, so none can finish on its own during the
  // test.
  constexpr int kThreads = 4, kPerThread = 25;  // within the service's 128 streams per connection
  std::atomic<int> calls{0}, ended{0};
  // The vectors get their final size at construction. Atomics can be neither copied nor moved, so
  // these vectors are never resized.
  std::vector<std::atomic<int>> endings(kThreads * kPerThread), codes(kThreads * kPerThread);
  std::vector<std::thread> starters;
  for (int t = 0; t < kThreads; ++t)
    starters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        int id = t * kPerThread + i;
        std::shared_ptr<Message> request = msg("appApi.test.DelayRequest", "ms: 10000");
        std::shared_ptr<Message> response = msg("appApi.test.DelayReply");
        helper_.callAsync("/appApi.test.Test/Delay", {}, *request, response.get(),
                          [&, id, request, response](const grpc::Status& s) {
                            codes[id] = int(s.error_code());
                            endings[id]++;
                            ended++;
                          });
        calls++;
      }
    });
  while (calls.load() < kThreads * kPerThread / 3) std::this_thread::yield();
  helper_.shutdown();
  for (auto& t : starters) t.join();
  auto t0 = steady_clock::now();
  while (ended.load() < calls.load() && steady_clock::now() - t0 < 10s) std::this_thread::sleep_for(5ms);
  // Every one of the 100 calls ended, whether it started before or after the shutdown, and each
  // exactly once with CANCELLED.
  EXPECT_EQ(ended.load(), kThreads * kPerThread);
  for (int id = 0; id < kThreads * kPerThread; ++id) {
    EXPECT_EQ(endings[id].load(), 1) << id;
    EXPECT_EQ(codes[id].load(), int(grpc::StatusCode::CANCELLED)) << id;
  }
  EXPECT_TRUE(helper_.allRequestsFinished());
}

// 64 calls in flight that end within milliseconds of each other while
// shutdown cancels the rest: whether a call's completion or its cancel wins,
// it ends exactly once, and a call that ended well carries its own reply.
// Several helpers in a row, so that the race falls at different points.
TEST_F(GrpcHelperTest, ShutdownRacingCompletionsEndsEachCallOnce) {
  // A new helper each round connects to the shared service, and each round shuts down at a later
  // point among the completions.
  constexpr int kCalls = 64, kRounds = 6;
  for (int round = 0; round < kRounds; ++round) {
    GrpcHelper helper;
    ASSERT_TRUE(helper.connect(service_->address()));
    std::vector<std::atomic<int>> endings(kCalls), codes(kCalls);
    std::vector<std::atomic<bool>> ownReply(kCalls);
    Inbox<int> done;
    for (int i = 0; i < kCalls; ++i) {
      // Delays of 0 to 15 ms, so the replies arrive clustered and can cross the cancels from
      // shutdown.
      std::shared_ptr<Message> request = msg("appApi.test.DelayRequest", "ms: " + std::to_string(i % 16));
      std::shared_ptr<Message> response = msg("appApi.test.DelayReply");
      helper.callAsync("/appApi.test.Test/Delay", {}, *request, response.get(),
                       [&, i, request, response](const grpc::Status& s) {
                         const auto* ms = response->GetDescriptor()->FindFieldByName("ms");
                         // The reply's ms must equal this call's own requested delay, so a reply
                         // that landed in another call's message fails here.
                         ownReply[i] = s.ok() && response->GetReflection()->GetInt32(*response, ms) == i % 16;
                         codes[i] = int(s.error_code());
                         endings[i]++;
                         done.push(i);
                       });
    }
    // Round r shuts down after r × 8 + 1 completions: after 1 completion in round 0, and after 41
    // in round 5.
    done.waitFor(size_t(round * 8 + 1));  // later rounds cut in later
    helper.shutdown();
    // All 64 callbacks must have run by the time shutdown returns, whether they completed or were
    // cancelled.
    ASSERT_EQ(done.items().size(), size_t(kCalls)) << "round " << round;
    for (int i = 0; i < kCalls; ++i) {
      EXPECT_EQ(endings[i].load(), 1) << "round " << round << " call " << i;
      // The service may drop the connection, which the helpers share, when
      // a cancel crosses its reply: the calls still on it end with 14.
      if (codes[i].load() == int(grpc::StatusCode::OK)) EXPECT_TRUE(ownReply[i].load()) << i;
      else EXPECT_TRUE(codes[i] == grpc::StatusCode::CANCELLED || codes[i] == grpc::StatusCode::UNAVAILABLE)
               << i << ": " << codes[i];
    }
    EXPECT_TRUE(helper.allRequestsFinished());
  }
}

// Four threads start 200 calls, each thread taking every fourth index. Each call carries its index
// as a header and asks for a delay of i % 20 ms. seen[i] counts only successes whose reply echoes
// that delay, and it must end at exactly 1.
TEST_F(GrpcHelperTest, TwoHundredConcurrentCallsCompleteOnceEach) {
  constexpr int kCalls = 200;
  std::vector<std::atomic<int>> seen(kCalls);
  Inbox<int> done;
  std::vector<std::thread> starters;
  for (int t = 0; t < 4; ++t)
    starters.emplace_back([&, t] {
      for (int i = t; i < kCalls; i += 4) {
        std::shared_ptr<Message> request = msg("appApi.test.DelayRequest", "ms: " + std::to_string(i % 20));
        std::shared_ptr<Message> response = msg("appApi.test.DelayReply");
        helper_.callAsync("/appApi.test.Test/Delay", {{"requestid", std::to_string(i)}}, *request, response.get(),
                          [&, i, request, response](const grpc::Status& s) {
                            const auto* ms = response->GetDescriptor()->FindFieldByName("ms");
                            if (s.ok() && response->GetReflection()->GetInt32(*response, ms) == i % 20) seen[i]++;
                            done.push(i);
                          });
      }
    });
  for (auto& t : starters) t.join();
  // The 20 s wait covers all 200 calls. The second count after 50 ms catches any callback that
  // runs twice.
  EXPECT_EQ(done.waitFor(kCalls, 20s).size(), size_t(kCalls));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(done.items().size(), size_t(kCalls));
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(seen[i].load(), 1) << i;
  EXPECT_TRUE(helper_.allRequestsFinished());
}

// Streams ----------------------------------------------------------------

struct StreamLog {
  // Records stream messages as ShortDebugString text, together with final statuses. The callbacks
  // capture this log, so it must outlive the stream it is given to.
  Inbox<std::string> messages;
  Inbox<Result> statuses;
  GrpcHelper::StreamMessage onMessage() {
    return [this](Message& m) { messages.push(m.ShortDebugString()); };
  }
  GrpcHelper::StreamStatus onStatus() {
    return [this](const grpc::Status& s) { statuses.push({int(s.error_code()), s.error_message()}); };
  }
};

// Messages come back in the order they were sent. closeStream half-closes and returns within 2 s
// with the final status already recorded. After that, sending and closing again both return false.
TEST_F(GrpcHelperTest, EchoStreamAndCloseThatDoesNotHang) {
  StreamLog log;
  ASSERT_TRUE(helper_.initStream("/appApi.test.Test/Echo", {{"token", "t"}}, msg("appApi.test.EchoMessage"),
                                 log.onMessage(), log.onStatus()));
  for (int i = 1; i <= 3; ++i)
    EXPECT_TRUE(helper_.sendStream(*msg("appApi.test.EchoMessage", "seq: " + std::to_string(i) + " text: 'hi'")));
  EXPECT_EQ(log.messages.waitFor(3),
            (std::vector<std::string>{"seq: 1 text: \"hi\"", "seq: 2 text: \"hi\"", "seq: 3 text: \"hi\""}));
  // The echo service ends only when the client half-closes.
  auto t0 = steady_clock::now();
  EXPECT_TRUE(helper_.closeStream());
  EXPECT_LT(steady_clock::now() - t0, 2s);
  auto statuses = log.statuses.items();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].code, 0);
  EXPECT_FALSE(helper_.sendStream(*msg("appApi.test.EchoMessage")));
  EXPECT_FALSE(helper_.closeStream());
}

// The Hold method never ends the stream. closeStream waits about kStreamCloseGraceMs, then cancels
// the stream and reports CANCELLED exactly once.
TEST_F(GrpcHelperTest, CloseGivesUpOnAServerThatNeverEnds) {
  StreamLog log;
  ASSERT_TRUE(helper_.initStream("/appApi.test.Test/Hold", {}, msg("appApi.test.EchoMessage"), log.onMessage(),
                                 log.onStatus()));
  auto t0 = steady_clock::now();
  EXPECT_TRUE(helper_.closeStream());
  auto took = steady_clock::now() - t0;
  // The lower bound allows 100 ms of slack. The upper bound allows 3 s over the grace period for
  // the cancel to go through.
  EXPECT_GE(took, milliseconds(GrpcHelper::kStreamCloseGraceMs - 100));
  EXPECT_LT(took, milliseconds(GrpcHelper::kStreamCloseGraceMs + 3000));
  auto statuses = log.statuses.items();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].code, int(grpc::StatusCode::CANCELLED));
}

TEST_F(GrpcHelperTest, StreamEndedByTheServerReportsItsStatusOnce) {
  StreamLog log;
  ASSERT_TRUE(helper_.initStream("/appApi.test.Test/EndStream", {}, msg("appApi.test.EchoMessage"), log.onMessage(),
                                 log.onStatus()));
  // The plan asks the service to send two messages, then end the stream with code 5 and message
  // "gone". The test checks that two messages arrived before that status.
  EXPECT_TRUE(helper_.sendStream(*msg("appApi.test.StreamPlan", "count: 2 code: 5 message: 'gone'")));
  auto statuses = log.statuses.waitFor(1);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].code, 5);
  EXPECT_EQ(statuses[0].message, "gone");
  EXPECT_EQ(log.messages.items().size(), 2u);
  helper_.sendStream(*msg("appApi.test.StreamPlan"));  // may fail; must not crash
  // Closing a stream the server has already ended still returns true, and it adds no second
  // status, as the count after 50 ms shows.
  EXPECT_TRUE(helper_.closeStream());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(log.statuses.items().size(), 1u);
}

TEST_F(GrpcHelperTest, SecondStreamReplacesTheFirstSafely) {
  StreamLog first, second;
  ASSERT_TRUE(helper_.initStream("/appApi.test.Test/Echo", {}, msg("appApi.test.EchoMessage"), first.onMessage(),
                                 first.onStatus()));
  // Opening a second stream ends the first one before it returns, so the first log already holds
  // its single status.
  ASSERT_TRUE(helper_.initStream("/appApi.test.Test/Echo", {}, msg("appApi.test.EchoMessage"), second.onMessage(),
                                 second.onStatus()));
  auto firstEnd = first.statuses.items();
  ASSERT_EQ(firstEnd.size(), 1u);  // ended before the second opened
  EXPECT_TRUE(helper_.sendStream(*msg("appApi.test.EchoMessage", "seq: 7")));
  EXPECT_EQ(second.messages.waitFor(1), std::vector<std::string>{"seq: 7"});
  // The echo of seq 7 reaches only the second stream's callbacks.
  EXPECT_TRUE(first.messages.items().empty());
  EXPECT_TRUE(helper_.closeStream());
  EXPECT_EQ(second.statuses.items().size(), 1u);
}

TEST_F(GrpcHelperTest, FailedSecondStreamLeavesTheOpenOneAlone) {
  StreamLog log;
  ASSERT_TRUE(helper_.initStream("/appApi.test.Test/Echo", {}, msg("appApi.test.EchoMessage"), log.onMessage(),
                                 log.onStatus()));
  StreamLog other;
  // The invalid key throws before anything touches the open stream, which keeps echoing and
  // reports no status.
  EXPECT_THROW(helper_.initStream("/appApi.test.Test/Echo", {{"Bad Key", "x"}}, msg("appApi.test.EchoMessage"),
                                  other.onMessage(), other.onStatus()),
               std::invalid_argument);
  EXPECT_TRUE(helper_.sendStream(*msg("appApi.test.EchoMessage", "seq: 1")));
  EXPECT_EQ(log.messages.waitFor(1), std::vector<std::string>{"seq: 1"});
  EXPECT_TRUE(log.statuses.items().empty());
  EXPECT_TRUE(helper_.closeStream());
}

TEST_F(GrpcHelperTest, ShutdownEndsAnOpenStream) {
  StreamLog log;
  ASSERT_TRUE(helper_.initStream("/appApi.test.Test/Echo", {}, msg("appApi.test.EchoMessage"), log.onMessage(),
                                 log.onStatus()));
  auto t0 = steady_clock::now();
  // shutdown ends the open stream within 2 s and has reported its status once by the time it
  // returns.
  helper_.shutdown();
  EXPECT_LT(steady_clock::now() - t0, 2s);
  EXPECT_EQ(log.statuses.items().size(), 1u);
}

// A stream opened after shutdown would have a reader thread that nothing
// ends or joins, and whose std::thread is destroyed while still joinable.
TEST_F(GrpcHelperTest, NoStreamOpensAfterShutdown) {
  helper_.shutdown();
  // Reconnecting after shutdown does not make streams possible again: both initStream and
  // sendStream still return false.
  helper_.connect(service_->address());
  StreamLog log;
  EXPECT_FALSE(helper_.initStream("/appApi.test.Test/EndStream", {}, msg("appApi.test.EchoMessage"), log.onMessage(),
                                  log.onStatus()));
  EXPECT_FALSE(helper_.sendStream(*msg("appApi.test.StreamPlan")));
}

}  // namespace
