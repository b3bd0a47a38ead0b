/*
 * Tests runtime::raise with a null life, the path that takes native results to script handlers
 * looked up by event name in an options value. On the script thread a handler runs before raise
 * returns. From other threads the call is queued and runs later on the script thread, in the order
 * raised, when the test flushes it. Missing, non-function and throwing handlers are swallowed.
 * closeRoad drops events already queued and makes later raise calls return false.
 * ScriptThreadScope acts as the page's script thread.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/ScriptEvents.h"
#include "TestScriptThread.h"
#include "engine/main_thread.h"

using engine::value;

namespace {

// What handlers saw; written on the script thread, read after a flush.
struct Calls {
  // One handler invocation: the event the handler was made for, its first two arguments, and
  // whether it ran on the script thread.
  struct Call {
    std::string event;
    value a, b;
    bool onScriptThread;
  };
  std::vector<Call> list;

  value handler(const std::string& event) {
    // The function captures this, so the Calls object must outlive every queued handler; each test
    // keeps it alive until after the flush that runs them.
    return value::make_function([this, event](const engine::value_array& args) {
      list.push_back({event, args.at(0), args.at(1), engine::main_thread::is_current()});
      return value();
    });
  }
};

// A script object that only the script thread may read, as in the web process.
class ScriptObject : public engine::object_origin {
 public:
  std::map<std::string, value> members;
  value get_property(const std::string& key) override {
    // Fails the test if read off the script thread, so a worker-side raise that read a handler
    // here directly would show; an unknown key gives an undefined value.
    EXPECT_TRUE(engine::main_thread::is_current());
    auto it = members.find(key);
    return it == members.end() ? value() : it->second;
  }
  void set_property(const std::string& key, const value& v) override { members[key] = v; }
};

TEST(RaiseWithoutLife, EventOnTheScriptThreadIsDeliveredBeforeRaiseReturns) {
  ScriptThreadScope script;
  Calls calls;
  value options = value::make_map();
  options.set_item("success", calls.handler("success"));
  bool called = script->run([&] {
    bool r = runtime::raise(nullptr, options, "success", value("done"), value(0));
    // Delivery on the script thread is synchronous, so the handler has already appended by the
    // time raise returns true.
    EXPECT_EQ(calls.list.size(), 1u);  // already ran
    return r;
  });
  EXPECT_TRUE(called);
  ASSERT_EQ(calls.list.size(), 1u);
  EXPECT_EQ(calls.list[0].a, value("done"));
  EXPECT_EQ(calls.list[0].b, value(0));
}

TEST(RaiseWithoutLife, WorkerEventsReachTheScriptThreadInRaisingOrder) {
  ScriptThreadScope script;
  Calls calls;
  value options = value::make_map();
  for (const char* e : {"success", "error", "complete", "finish", "received", "progress"})
    options.set_item(e, calls.handler(e));

  std::thread producer([&] {
    // Raised from a plain thread, so each event is queued rather than run, and raise still returns
    // true; the counts go in as doubles.
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(runtime::raise(nullptr, options, "progress", double(i), 100.0));
    EXPECT_TRUE(runtime::raise(nullptr, options, "received", value("msg"), value(1)));
    EXPECT_TRUE(runtime::raise(nullptr, options, "error", value("bad"), value(-1)));
    EXPECT_TRUE(runtime::raise(nullptr, options, "finish", value("end"), value(0)));
    EXPECT_TRUE(runtime::raise(nullptr, options, "success", value("ok"), value(0)));
    EXPECT_TRUE(runtime::raise(nullptr, options, "complete", value(), value(0)));
  });
  producer.join();
  // Queued events run only when the script thread's loop takes them; flush makes all of them run
  // before the checks below.
  script->flush();

  ASSERT_EQ(calls.list.size(), 105u);
  for (int i = 0; i < 100; ++i) {
    const auto& c = calls.list[size_t(i)];
    EXPECT_EQ(c.event, "progress");
    // The count was raised as double(i), so it stays a float value even for whole numbers; the
    // index check relies on the 100 progress events coming first.
    EXPECT_TRUE(c.a.is_float() && c.b.is_float());  // whole counts still arrive as floats
    EXPECT_EQ(c.a.get_double(), i);
  }
  std::vector<std::string> tail;
  for (size_t i = 100; i < calls.list.size(); ++i) tail.push_back(calls.list[i].event);
  // The tail follows raising order, not the order in which the handler names were put into the
  // options map.
  EXPECT_EQ(tail, (std::vector<std::string>{"received", "error", "finish", "success", "complete"}));
  for (auto& c : calls.list) EXPECT_TRUE(c.onScriptThread) << c.event;
}

TEST(RaiseWithoutLife, MissingOrUnusableHandlersAreDroppedQuietly) {
  ScriptThreadScope script;
  value withString = value::make_map();
  withString.set_item("error", value("not a function"));
  struct Case {
    const char* what;
    value callback;
  };
  for (const Case& c : {Case{"map without error", value::make_map()}, Case{"string member", withString},
                        Case{"not an object", value(5)}, Case{"undefined", value()}}) {
    // Each case must return false both from a worker and on the script thread: no error member, a
    // member that is not a function, a number, and undefined.
    EXPECT_FALSE(runtime::raise(nullptr, c.callback, "error", value("x"), value(-1))) << c.what << " (worker)";
    EXPECT_FALSE(script->run([&] { return runtime::raise(nullptr, c.callback, "error", value("x"), value(-1)); }))
        << c.what << " (script thread)";
  }
}

TEST(RaiseWithoutLife, HandlerOnlyOnTheScriptObjectIsFoundOnTheScriptThread) {
  ScriptThreadScope script;
  Calls calls;
  auto object = std::make_shared<ScriptObject>();
  object->members["success"] = calls.handler("success");
  value options = value::make_map();
  options.set_origin(object);

  // The options map has no success item of its own; on the script thread the handler is found on
  // the origin object, run, and raise returns true.
  EXPECT_TRUE(script->run([&] { return runtime::raise(nullptr, options, "success", value(1), value(0)); }));
  // From a worker the answer cannot wait for the script thread, but the
  // handler still runs there.
  std::thread([&] { EXPECT_FALSE(runtime::raise(nullptr, options, "success", value(2), value(0))); }).join();
  script->flush();
  ASSERT_EQ(calls.list.size(), 2u);
  // The worker-side raise returned false yet still queued the event, which runs with value 2 on
  // the script thread once the flush drains the queue.
  EXPECT_EQ(calls.list[1].a, value(2));
  EXPECT_TRUE(calls.list[1].onScriptThread);
}

TEST(RaiseWithoutLife, ThrowingHandlerDoesNotReachTheProducer) {
  ScriptThreadScope script;
  Calls calls;
  value options = value::make_map();
  options.set_item("error", value::make_function([](const engine::value_array&) -> value {
                     throw std::runtime_error("script error");
                   }));
  options.set_item("complete", calls.handler("complete"));
  std::thread([&] {
    // Both calls return true from the worker: the throw happens later on the script thread and is
    // contained there, so the complete event after it still runs.
    EXPECT_TRUE(runtime::raise(nullptr, options, "error", value("x"), value(-1)));
    EXPECT_TRUE(runtime::raise(nullptr, options, "complete", value(), value(0)));
  }).join();
  // The same throwing handler, run synchronously on the script thread, must not let its exception
  // out of raise either.
  EXPECT_NO_THROW(script->run([&] { return runtime::raise(nullptr, options, "error", value("y"), value(-1)); }));
  script->flush();
  // Only complete is recorded, because the error handler throws before it could record anything.
  ASSERT_EQ(calls.list.size(), 1u);
  EXPECT_EQ(calls.list[0].event, "complete");
}

// Closes the road for the rest of the process: the last test here (ctest
// runs each test in a process of its own anyway).
TEST(RaiseWithoutLife, CloseSilencesEventsAlreadyQueued) {
  ScriptThreadScope script;
  Calls calls;
  value options = value::make_map();
  options.set_item("complete", calls.handler("complete"));

  Gate busy, release;
  // The posted task keeps the script thread busy until release opens, so anything raised meanwhile
  // waits in its queue.
  script->post([&] {
    busy.open();
    release.wait();  // the page is running a long script
  });
  busy.wait();
  EXPECT_TRUE(runtime::raise(nullptr, options, "complete", value(), value(0)));  // queued behind it
  // Closing while the complete event is still queued: when the script thread reaches it, it must
  // be dropped, not delivered.
  runtime::closeRoad();
  release.open();
  script->flush();
  EXPECT_TRUE(calls.list.empty());

  EXPECT_TRUE(runtime::roadClosed());
  // Once closed, raise reports false whether called from a worker or from the script thread, and
  // nothing is delivered.
  EXPECT_FALSE(runtime::raise(nullptr, options, "complete", value(), value(0)));
  EXPECT_FALSE(script->run([&] { return runtime::raise(nullptr, options, "complete", value(), value(0)); }));
  script->flush();
  EXPECT_TRUE(calls.list.empty());
}

}  // namespace
