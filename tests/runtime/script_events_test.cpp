// The one road from native work to script handlers: runtime::raise with an
// object's life, against a stand-in script thread.
#include "runtime/ScriptEvents.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "TestScriptThread.h"
#include "runtime/ScriptEvents.h"

using engine::value;

namespace {

// What reached the handlers; written on the script thread, read after a
// flush.
struct Seen {
  // One delivered call: the event name, the first argument, and whether it ran on the script
  // thread.
  struct Call {
    std::string event;
    value a;
    bool onScriptThread;
  };
  std::vector<Call> calls;

  // also runs inside the handler after the call is recorded, so a test can act during delivery,
  // for example to end the object's life in the middle of a batch.
  value handler(const std::string& event, std::function<void()> also = {}) {
    return value::make_function([this, event, also](const engine::value_array& args) {
      calls.push_back({event, args.at(0), engine::main_thread::is_current()});
      if (also) also();
      return value();
    });
  }
  // Event names only, in delivery order, for comparing whole sequences.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.event);
    return out;
  }
};

// An options map with a recording handler for each of the four events these tests raise.
value optionsFor(Seen& seen) {
  value o = value::make_map();
  for (const char* e : {"success", "error", "complete", "received"}) o.set_item(e, seen.handler(e));
  return o;
}

class ScriptObject : public engine::object_origin {
 public:
  std::map<std::string, value> members;
  value get_property(const std::string& key) override {
    EXPECT_TRUE(engine::main_thread::is_current());
    // Checks script-thread-only access, as the page's object allows; a missing key gives a default
    // value.
    return members[key];
  }
  void set_property(const std::string& key, const value& v) override { members[key] = v; }
};

// Keeps the script thread in a long-running script until `release` opens.
void holdScriptThread(TestScriptThread& script, Gate& release) {
  // Waiting on busy makes sure the script thread is inside the posted task before the caller
  // raises anything.
  Gate busy;
  script.post([&busy, &release] {
    busy.open();
    release.wait();
  });
  busy.wait();
}

TEST(ScriptEvents, ScriptThreadRunsAtOnceOtherThreadsPostInRaisingOrder) {
  ScriptThreadScope script;
  auto life = runtime::ObjectLife::make();
  Seen seen;
  value options = optionsFor(seen);

  script->run([&] {
    // Run synchronously here, so the handler has already recorded by the next line.
    runtime::raise(life, options, "success", value("now"), value(0));
    EXPECT_EQ(seen.calls.size(), 1u);  // before raise returned
    return 0;
  });
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) runtime::raise(life, options, "received", value(i), value(0));
    // The list form raises a batch in one call; its events arrive after the 50 single events and
    // in list order.
    runtime::raise(life, options, {{"error", value("bad"), value(-1)}, {"complete", value(), value(-1)}});
  });
  worker.join();
  script->flush();

  // 1 synchronous call + 50 received + 2 from the batch = 53, with the synchronous call first.
  ASSERT_EQ(seen.calls.size(), 53u);
  EXPECT_EQ(seen.calls[0].a, value("now"));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen.calls[size_t(i) + 1].a, value(i));
  EXPECT_EQ(seen.calls[51].event, "error");
  EXPECT_EQ(seen.calls[52].event, "complete");
  for (const auto& c : seen.calls) EXPECT_TRUE(c.onScriptThread) << c.event;
}

TEST(ScriptEvents, EndedLifeDropsQueuedAndLaterEvents) {
  ScriptThreadScope script;
  auto life = runtime::ObjectLife::make();
  auto other = runtime::ObjectLife::make();
  Seen seen;
  value options = optionsFor(seen);

  Gate release;
  // With the script thread blocked, every raise from the worker below waits in the queue.
  holdScriptThread(*script.thread, release);
  std::thread([&] {
    runtime::raise(life, options, {{"success", value(1), value(0)}, {"complete", value(), value(0)}});
    runtime::raise(other, options, "received", value("other object"), value(0));
  }).join();
  // Ending this life while its batch is queued drops both of its events; the event raised for the
  // other life still runs.
  life->end();  // destroy() while the result waits in the queue
  release.open();
  script->flush();
  EXPECT_EQ(seen.events(), std::vector<std::string>{"received"});

  EXPECT_FALSE(life->alive());
  script->run([&] {
    // After end, raise on the ended life delivers nothing, neither synchronously nor through the
    // queue.
    runtime::raise(life, options, "success", value(2), value(0));
    return 0;
  });
  std::thread([&] { runtime::raise(life, options, "success", value(3), value(0)); }).join();
  script->flush();
  EXPECT_EQ(seen.events(), std::vector<std::string>{"received"});
}

TEST(ScriptEvents, HandlerThatEndsTheObjectDropsTheRestOfItsBatch) {
  ScriptThreadScope script;
  auto life = runtime::ObjectLife::make();
  Seen seen;
  value options = optionsFor(seen);
  // The success handler ends the life during delivery, so complete, the next event of the same
  // batch, is skipped.
  options.set_item("success", seen.handler("success", [&] { life->end(); }));  // calls destroy()
  std::thread([&] {
    runtime::raise(life, options, {{"success", value(1), value(0)}, {"complete", value(), value(0)}});
  }).join();
  script->flush();
  EXPECT_EQ(seen.events(), std::vector<std::string>{"success"});
}

TEST(ScriptEvents, HandlersOnTheScriptObjectAndFailingHandlers) {
  ScriptThreadScope script;
  auto life = runtime::ObjectLife::make();
  Seen seen;
  auto object = std::make_shared<ScriptObject>();
  object->members["success"] = seen.handler("success");
  value options = value::make_map();
  options.set_origin(object);  // handler only on the script object
  // Throws a script error to show that a failing handler is contained and the rest of its batch
  // still runs.
  options.set_item("error", value::make_function([](const engine::value_array&) -> value {
                     throw engine::script_error("handler failed");
                   }));
  options.set_item("complete", seen.handler("complete"));

  std::thread([&] {
    // From a worker, with the success handler only on the origin object: it is still found and run
    // on the script thread.
    runtime::raise(life, options, "success", value("late"), value(0));
    runtime::raise(life, options, {{"error", value("x"), value(-1)}, {"complete", value(), value(-1)}});
  }).join();
  EXPECT_NO_THROW(script->run([&] {
    runtime::raise(life, options, "error", value("y"), value(-1));
    return 0;
  }));
  script->flush();
  // error recorded nothing because it threw, and complete still ran after it.
  EXPECT_EQ(seen.events(), (std::vector<std::string>{"success", "complete"}));
  EXPECT_EQ(seen.calls[0].a, value("late"));

  // Not an object, or no handler of that name: nothing, quietly.
  for (const value& o : {value(5), value(), value::make_map()})
    EXPECT_NO_THROW(runtime::raise(life, o, "success", value(), value()));
  script->flush();
  // The three unusable callbacks delivered nothing, which leaves the two calls from before.
  EXPECT_EQ(seen.calls.size(), 2u);
}

TEST(ScriptEvents, NullLifeIsNeverEnded) {
  ScriptThreadScope script;
  Seen seen;
  value options = optionsFor(seen);
  // A null life can never be ended, so the queued event is delivered.
  std::thread([&] { runtime::raise(nullptr, options, "success", value(1), value(0)); }).join();
  script->flush();
  EXPECT_EQ(seen.events(), std::vector<std::string>{"success"});
}

// Last: closing is for the rest of the process.
TEST(ScriptEvents, CloseSchedulerSilencesQueuedAndLaterEvents) {
  ScriptThreadScope script;
  auto life = runtime::ObjectLife::make();
  Seen seen;
  value options = optionsFor(seen);
  Gate release;
  holdScriptThread(*script.thread, release);
  std::thread([&] { runtime::raise(life, options, "complete", value(), value(0)); }).join();
  // Closing while complete waits in the queue drops it, and the later synchronous raise on the
  // script thread is dropped too.
  runtime::closeRoad();  // "closeScheduler"
  release.open();
  script->run([&] {
    runtime::raise(life, options, "success", value(), value(0));
    return 0;
  });
  script->flush();
  EXPECT_TRUE(seen.calls.empty());
}

}  // namespace
