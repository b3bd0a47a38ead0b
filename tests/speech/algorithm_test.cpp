// The "Algorithm" script object: speech through the speech-service
// stand-in, the placeholder scores and the closest candidate text.
#include "Algorithm/Algorithm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Algorithm/EditDistance.h"
#include "ScriptHandlers.h"
#include "ServiceProcess.h"

using engine::value;
using namespace std::chrono_literals;

namespace {

// The speech-service stand-in on a free port; extra options after these.
std::unique_ptr<ServiceProcess> speechService(std::vector<std::string> extra = {}) {
  // Port 0 lets the service choose a free port, which ServiceProcess exposes through port();
  // QM_SPEECH_SERVICE_SCRIPT is the script path given at build time.
  std::vector<std::string> args = {QM_SPEECH_SERVICE_SCRIPT, "--port", "0", "--stop-on-eof"};
  args.insert(args.end(), extra.begin(), extra.end());
  // Callers may append options such as "--delay-ms", "6000", after these.
  return std::make_unique<ServiceProcess>("/usr/bin/python3", args, 1);
}

// All tests share one script thread, started once for the suite.
class AlgorithmTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { script = TestScriptThread::start(); }
  static void TearDownTestSuite() {
    // The main-thread hook is removed before the script thread stops.
    engine::main_thread::install(nullptr);
    script->stop();
    script.reset();
  }
  static value algorithm(int port) {
    return value::make_asset(new Algorithm(SpeechService{"127.0.0.1:" + std::to_string(port)}));
  }
  // Runs a method on a worker thread, as "threadTask" does; its events go
  // to the script thread.
  static value onWorker(const value& object, const std::string& method, const value& options) {
    // The worker is joined before returning, so result and the references it captured stay valid;
    // the method's events are posted to the script thread and arrive later.
    value result;
    std::thread worker([&] { result = callMethod(object, method, {options}); });
    worker.join();
    return result;
  }
  // Returns an empty string when the call throws nothing.
  static std::string thrownBy(const value& object, const std::string& method, const value& options) {
    try {
      callMethod(object, method, {options});
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  static std::shared_ptr<TestScriptThread> script;
};
std::shared_ptr<TestScriptThread> AlgorithmTest::script;

// Waits for one event and expects exactly one; when none came it returns an empty ScriptEvent, so
// the caller's checks fail instead of indexing an empty list.
ScriptEvent only(ScriptHandlers& h) {
  auto events = h.waitFor(1);
  EXPECT_EQ(events.size(), 1u);
  return events.empty() ? ScriptEvent{} : events[0];
}

}  // namespace

TEST_F(AlgorithmTest, SpeechThroughTheService) {
  auto service = speechService();
  value speech = algorithm(service->port());
  {
    ScriptHandlers h(*script);
    // TTS returns null at once; the sound comes in the success event: a holds the WAV bytes and b
    // the HTTP status.
    EXPECT_EQ(onWorker(speech, "TTS", h.options({{"text", "good morning"}})), value::null());
    auto e = only(h);
    EXPECT_EQ(e.name, "success");
    ASSERT_TRUE(e.a.is_bytes());
    std::string wav(e.a.bytes().begin(), e.a.bytes().end());
    // "RIFF" at offset 0 and "WAVE" at offset 8 begin every WAV file.
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    EXPECT_GT(wav.size(), 1000u);
    EXPECT_EQ(e.b, value(200));
    // The handler ran on the script thread, not on the worker.
    EXPECT_FALSE(h.offThread());
  }
  {
    ScriptHandlers h(*script);
    // ASR takes audio bytes and reports the recognized text as a symbol.
    onWorker(speech, "ASR", h.options({{"data", value::make_bytes("RIFF....", 8)}}));
    auto e = only(h);
    EXPECT_EQ(e.name, "success");
    EXPECT_TRUE(e.a.is_symbol());
    EXPECT_EQ(e.a.str(), "hello world");
    EXPECT_EQ(e.b, value(200));
  }
  // Each failure gives the service's answer text and HTTP status to the error event.
  struct Failure {
    std::string method;
    value options;
    std::string text;
    int status;
  } failures[] = {
      {"TTS", value::make_map({{"text", "busy"}}), "busy", 500},
      {"ASR", value::make_map({{"data", value::make_bytes("", 0)}}), "no audio", 400},
  };
  for (auto& f : failures) {
    ScriptHandlers h(*script);
    // h.options adds the handlers' callbacks to the case's own items.
    value options = h.options(f.options.items());
    onWorker(speech, f.method, options);
    auto e = only(h);
    EXPECT_EQ(e.name, "error") << f.method;
    EXPECT_EQ(e.a.str(), f.text) << f.method;
    EXPECT_EQ(e.b, value(f.status)) << f.method;
  }
  {
    // Empty body: the (empty) message of the completed transfer.
    ScriptHandlers h(*script);
    // The service answers 404 with an empty body, so the error text is empty.
    onWorker(speech, "TTS", h.options({{"text", "no-such-voice"}}));
    auto e = only(h);
    EXPECT_EQ(e.name, "error");
    EXPECT_EQ(e.a.str(), "");
    EXPECT_EQ(e.b, value(404));
  }
}

// Recognition stops at 5 s. Synthesis is not cut there (a long text takes
// its time) but has a bound of its own, set here to 2 s.
TEST_F(AlgorithmTest, ASlowServiceEndsWithATimeOut) {
  // The service waits 6000 ms before every answer.
  auto service = speechService({"--delay-ms", "6000"});
  value speech = algorithm(service->port());
  // Same service, but with a 2000 ms bound for synthesis.
  value bounded = value::make_asset(
      new Algorithm(SpeechService{"127.0.0.1:" + std::to_string(service->port()), std::chrono::milliseconds(2000)}));
  ScriptHandlers tts(*script), asr(*script), short_tts(*script);
  // Code 28 itself shows the limit: at 6 s the service would answer 200.
  std::thread a([&] { onWorker(speech, "TTS", tts.options({{"text", "late"}})); });
  std::thread b([&] { onWorker(speech, "ASR", asr.options({{"data", value::make_bytes("x", 1)}})); });
  std::thread c([&] { onWorker(bounded, "TTS", short_tts.options({{"text", "late"}})); });
  a.join();
  b.join();
  c.join();
  auto spoken = only(tts);
  EXPECT_EQ(spoken.name, "success");
  EXPECT_EQ(spoken.b, value(200));
  // Recognition (5 s) and the bounded synthesis (2 s) both end with transfer code 28 and the
  // timeout text, while the unbounded synthesis still succeeds after 6 s.
  for (ScriptHandlers* h : {&asr, &short_tts}) {
    auto e = only(*h);
    EXPECT_EQ(e.name, "error");
    EXPECT_EQ(e.b, value(28));
    EXPECT_EQ(e.a.str().substr(0, 19), "Operation timed out");
  }
}

// The longest text a page could hand over, a passage of 4,800 characters
// (5 minutes of speech), is spoken well within the default bound.
TEST_F(AlgorithmTest, ALongTextIsSpokenWithinTheBound) {
  auto service = speechService();
  value speech = algorithm(service->port());
  const char* words[] = {"the", "pupil", "reads", "a", "long", "passage", "about", "the", "river", "and", "town"};
  std::string text;
  // Because 7 and 11 are coprime, (i * 7) % 11 visits all eleven words before repeating: i = 0, 1,
  // 2 give "the", "passage", "pupil"; words are added until the text is at least 4800 characters.
  for (int i = 0; text.size() < 4800; ++i) text += std::string(words[(i * 7) % 11]) + " ";
  ScriptHandlers h(*script);
  auto t0 = std::chrono::steady_clock::now();
  onWorker(speech, "TTS", h.options({{"text", text}}));
  auto e = only(h);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  // The timing is printed for reference; only success and status 200 are checked.
  std::printf("TTS of %zu characters: %lld ms, %zu bytes of sound (bound %lld ms)\n", text.size(),
              (long long)took.count(), e.a.is_bytes() ? e.a.bytes().size() : 0,
              (long long)SpeechService::kTtsTimeout.count());
  EXPECT_EQ(e.name, "success");
  EXPECT_EQ(e.b, value(200));
}

// An answer cut off halfway reports the transfer's error text, not the
// bytes that had arrived.
TEST_F(AlgorithmTest, AnAnswerCutOffReportsTheTransferErrorNotTheBytes) {
  auto service = speechService();
  value speech = algorithm(service->port());
  ScriptHandlers tts(*script), asr(*script);
  // The text and data "cut-off" make the service break off its answer; both methods then report
  // code 18 and a text starting with "transfer closed".
  onWorker(speech, "TTS", tts.options({{"text", "cut-off"}}));
  onWorker(speech, "ASR", asr.options({{"data", value::make_bytes("cut-off", 7)}}));
  for (ScriptHandlers* h : {&tts, &asr}) {
    auto e = only(*h);
    EXPECT_EQ(e.name, "error");
    EXPECT_EQ(e.b, value(18));
    EXPECT_EQ(e.a.str().substr(0, 15), "transfer closed") << e.a.str().substr(0, 60);
  }
}

TEST_F(AlgorithmTest, AnUnreachableHostGivesTheTransferFailure) {
  // Port 1 has no listener, so the transfer fails with code 7 and a non-empty message.
  value speech = value::make_asset(new Algorithm(SpeechService{"127.0.0.1:1"}));
  ScriptHandlers h(*script);
  onWorker(speech, "TTS", h.options({{"text", "hi"}}));
  auto e = only(h);
  EXPECT_EQ(e.name, "error");
  EXPECT_EQ(e.b, value(7));
  EXPECT_FALSE(e.a.str().empty());
}

TEST_F(AlgorithmTest, BadInputIsAScriptError) {
  // Port 1 is never reached: every case below throws on its input before any request.
  value speech = algorithm(1);
  value bytes = value::make_bytes("ab", 2);
  struct Case {
    std::string method;
    value options;
    std::string error;
  } cases[] = {
      {"TTS", value::make_map(), "require text"},
      {"TTS", value::make_map({{"text", 5}}), "require text"},
      {"ASR", value::make_map({{"data", "text"}}), "data require byte type."},
      {"spokenScore", value::make_map(), "data require byte type."},
      {"spokenStatementScore", value::make_map({{"statement", value::make_array()}}), "data require byte type."},
      {"spokenStatementScore", value::make_map({{"data", bytes}, {"statement", "a"}}), "statement require list type."},
      {"spokenStatementScore", value::make_map({{"data", bytes}, {"statement", value::make_array()}, {"result", 1}}),
       "result require object type."},
      {"textSimilarity", value::make_map({{"text", "a"}}), "input params error"},
      {"textSimilarity", value::make_map({{"text", 1}, {"candidates", value::make_array()}}), "input params error"},
  };
  // Each case gets its own handlers, and the thrown text must match exactly.
  for (const auto& c : cases) {
    ScriptHandlers h(*script);
    EXPECT_EQ(thrownBy(speech, c.method, h.options(c.options.items())), c.error) << c.method;
  }
  // Lets any work still queued on the script thread run before destroy.
  script->flush();
  EXPECT_EQ(callMethod(speech, "destroy"), value(0));
}

TEST_F(AlgorithmTest, PlaceholderScoresInTheirDrawAndKeyOrder) {
  value speech = algorithm(1);
  // Draws six scores in 30..100 (rand() % 71 + 30) from seed 77, then reseeds so the object draws
  // the same sequence.
  std::srand(77);
  int draws[6];
  for (int& d : draws) d = std::rand() % 71 + 30;
  std::srand(77);
  ScriptHandlers h(*script);
  value result = onWorker(speech, "spokenScore", h.options({{"data", value::make_bytes("", 0)}}));
  // Drawn as pronunciation, sense, difficulty, rhythm, fluency, total;
  // "fields" keyed in name order.
  value fields = value::make_map({{value::symbol("difficulty"), draws[2]},
                                  {value::symbol("fluency"), draws[4]},
                                  {value::symbol("pronunciation"), draws[0]},
                                  {value::symbol("rhythm"), draws[3]},
                                  {value::symbol("sense"), draws[1]}});
  // "total" is the sixth draw; "fields" holds the other five keyed by name.
  value expected = value::make_map({{value::symbol("total"), draws[5]}, {value::symbol("fields"), fields}});
  EXPECT_EQ(result, expected) << result.to_string();
  auto e = only(h);
  EXPECT_EQ(e.name, "success");
  EXPECT_EQ(e.a, expected);
  EXPECT_EQ(e.b, value(0));

  // Seed 5 gives three probabilities in 0..1 by steps of 0.01, then a score, then the object draws
  // the same after the reseed.
  std::srand(5);
  double p[3];
  for (double& x : p) x = double(std::rand() % 101) / 100.0;
  int score = std::rand() % 71 + 30;
  std::srand(5);
  ScriptHandlers h2(*script);
  value statements = value::make_array({value("a"), value("b"), value("a")});
  value r = onWorker(speech, "spokenStatementScore",
                     h2.options({{"data", value::make_bytes("", 0)}, {"statement", statements}, {"result", value::make_map()}}));
  // "a" occurs twice in statements but is one key, holding the later draw p[2]; "b" holds p[1].
  value recognized = value::make_map({{value("a"), p[2]}, {value("b"), p[1]}});
  EXPECT_EQ(r, value::make_map({{value::symbol("score"), score}, {value::symbol("recognized"), recognized}}))
      << r.to_string();
  EXPECT_EQ(only(h2).a, r);
}

TEST_F(AlgorithmTest, ClosestCandidate) {
  value speech = algorithm(1);
  auto array = [](std::vector<value> items) { return value::make_array(std::move(items)); };
  struct Case {
    std::string text;
    value candidates;
    value expected;
  } cases[] = {
      {"abc", array({value("abd"), value("xyz"), value("abc")}), value("abc")},
      {"abc", array({value("ab"), value("ac")}), value("ab")},  // ties: the first wins
      {"abc", array({}), value()},                              // empty: element 0, undefined
      {"café", array({value("cafe"), value("cafè")}), value("cafè")},  // bytes, not characters
      {"7", array({value(88), value(8)}), value(8)},  // candidates by their text, delivered unchanged
  };
  // textSimilarity returns null and sends the closest candidate in the success event with code 0.
  for (const auto& c : cases) {
    ScriptHandlers h(*script);
    EXPECT_EQ(onWorker(speech, "textSimilarity", h.options({{"text", c.text}, {"candidates", c.candidates}})),
              value::null());
    auto e = only(h);
    EXPECT_EQ(e.name, "success") << c.text;
    EXPECT_EQ(e.a, c.expected) << c.text << " -> " << e.a.to_string();
    EXPECT_EQ(e.b, value(0));
  }
  // editDistance counts bytes: "kitten" to "sitting" is 3, and the two-byte UTF-8 é against "e" is
  // 2.
  EXPECT_EQ(editDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(editDistance("", "abc"), 3u);
  EXPECT_EQ(editDistance("\xC3\xA9", "e"), 2u);
}
