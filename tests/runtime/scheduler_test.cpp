#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/SciterScheduler.h"
#include "TestScriptThread.h"
#include "sciter/main_thread.h"

using sciter::value;

namespace {

// What handlers saw; written on the script thread, read after a flush.
struct Calls {
  struct Call {
    std::string event;
    value a, b;
    bool onScriptThread;
  };
  std::vector<Call> list;

  value handler(const std::string& event) {
    return value::make_function([this, event](const sciter::value_array& args) {
      list.push_back({event, args.at(0), args.at(1), sciter::main_thread::is_current()});
      return value();
    });
  }
};

// A script object that only the script thread may read, as in the web process.
class ScriptObject : public sciter::object_origin {
 public:
  std::map<std::string, value> members;
  value get_property(const std::string& key) override {
    EXPECT_TRUE(sciter::main_thread::is_current());
    auto it = members.find(key);
    return it == members.end() ? value() : it->second;
  }
  void set_property(const std::string& key, const value& v) override { members[key] = v; }
};

TEST(SciterScheduler, IsOneProcessWideInstance) {
  EXPECT_EQ(&SciterScheduler::instance(), &SciterScheduler::instance());
}

TEST(SciterScheduler, EventOnTheScriptThreadIsDeliveredBeforeInvokeReturns) {
  ScriptThreadScope script;
  SciterScheduler scheduler;
  Calls calls;
  value options = value::make_map();
  options.set_item("success", calls.handler("success"));
  bool called = script->run([&] {
    bool r = scheduler.success(options, value("done"), value(0));
    EXPECT_EQ(calls.list.size(), 1u);  // already ran
    return r;
  });
  EXPECT_TRUE(called);
  ASSERT_EQ(calls.list.size(), 1u);
  EXPECT_EQ(calls.list[0].a, value("done"));
  EXPECT_EQ(calls.list[0].b, value(0));
}

TEST(SciterScheduler, WorkerEventsReachTheScriptThreadInRaisingOrder) {
  ScriptThreadScope script;
  SciterScheduler scheduler;
  Calls calls;
  value options = value::make_map();
  for (const char* e : {"success", "error", "complete", "finish", "received", "progress"})
    options.set_item(e, calls.handler(e));

  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(scheduler.progress(options, i, 100));
    EXPECT_TRUE(scheduler.received(options, value("msg"), value(1)));
    EXPECT_TRUE(scheduler.error(options, value("bad"), value(-1)));
    EXPECT_TRUE(scheduler.finish(options, value("end"), value(0)));
    EXPECT_TRUE(scheduler.success(options, value("ok"), value(0)));
    EXPECT_TRUE(scheduler.complete(options, value(), value(0)));
  });
  producer.join();
  script->flush();

  ASSERT_EQ(calls.list.size(), 105u);
  for (int i = 0; i < 100; ++i) {
    const auto& c = calls.list[size_t(i)];
    EXPECT_EQ(c.event, "progress");
    EXPECT_TRUE(c.a.is_float() && c.b.is_float());  // whole counts still arrive as floats
    EXPECT_EQ(c.a.get_double(), i);
  }
  std::vector<std::string> tail;
  for (size_t i = 100; i < calls.list.size(); ++i) tail.push_back(calls.list[i].event);
  EXPECT_EQ(tail, (std::vector<std::string>{"received", "error", "finish", "success", "complete"}));
  for (auto& c : calls.list) EXPECT_TRUE(c.onScriptThread) << c.event;
}

TEST(SciterScheduler, MissingOrUnusableHandlersAreDroppedQuietly) {
  ScriptThreadScope script;
  SciterScheduler scheduler;
  value withString = value::make_map();
  withString.set_item("error", value("not a function"));
  struct Case {
    const char* what;
    value callback;
  };
  for (const Case& c : {Case{"map without error", value::make_map()}, Case{"string member", withString},
                        Case{"not an object", value(5)}, Case{"undefined", value()}}) {
    EXPECT_FALSE(scheduler.error(c.callback, value("x"), value(-1))) << c.what << " (worker)";
    EXPECT_FALSE(script->run([&] { return scheduler.error(c.callback, value("x"), value(-1)); }))
        << c.what << " (script thread)";
  }
}

TEST(SciterScheduler, CloseSilencesEventsAlreadyQueued) {
  ScriptThreadScope script;
  SciterScheduler scheduler;
  Calls calls;
  value options = value::make_map();
  options.set_item("complete", calls.handler("complete"));

  Gate busy, release;
  script->post([&] {
    busy.open();
    release.wait();  // the page is running a long script
  });
  busy.wait();
  EXPECT_TRUE(scheduler.complete(options, value(), value(0)));  // queued behind it
  scheduler.close();
  release.open();
  script->flush();
  EXPECT_TRUE(calls.list.empty());

  EXPECT_TRUE(scheduler.isClosed());
  EXPECT_FALSE(scheduler.complete(options, value(), value(0)));
  EXPECT_FALSE(script->run([&] { return scheduler.complete(options, value(), value(0)); }));
  script->flush();
  EXPECT_TRUE(calls.list.empty());
}

TEST(SciterScheduler, HandlerOnlyOnTheScriptObjectIsFoundOnTheScriptThread) {
  ScriptThreadScope script;
  SciterScheduler scheduler;
  Calls calls;
  auto object = std::make_shared<ScriptObject>();
  object->members["success"] = calls.handler("success");
  value options = value::make_map();
  options.set_origin(object);

  EXPECT_TRUE(script->run([&] { return scheduler.success(options, value(1), value(0)); }));
  // From a worker the answer cannot wait for the script thread, but the
  // handler still runs there.
  std::thread([&] { EXPECT_FALSE(scheduler.success(options, value(2), value(0))); }).join();
  script->flush();
  ASSERT_EQ(calls.list.size(), 2u);
  EXPECT_EQ(calls.list[1].a, value(2));
  EXPECT_TRUE(calls.list[1].onScriptThread);
}

TEST(SciterScheduler, ThrowingHandlerDoesNotReachTheProducer) {
  ScriptThreadScope script;
  SciterScheduler scheduler;
  Calls calls;
  value options = value::make_map();
  options.set_item("error", value::make_function([](const sciter::value_array&) -> value {
                     throw std::runtime_error("script error");
                   }));
  options.set_item("complete", calls.handler("complete"));
  std::thread([&] {
    EXPECT_TRUE(scheduler.error(options, value("x"), value(-1)));
    EXPECT_TRUE(scheduler.complete(options, value(), value(0)));
  }).join();
  EXPECT_NO_THROW(script->run([&] { return scheduler.error(options, value("y"), value(-1)); }));
  script->flush();
  ASSERT_EQ(calls.list.size(), 1u);
  EXPECT_EQ(calls.list[0].event, "complete");
}

}  // namespace
