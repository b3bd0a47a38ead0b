// destroy() ends every native script object's life the same way: it answers
// 0 each time, a later call is refused with "invalid instance", and a result
// already on its way to the page when destroy() runs reaches nothing.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "Algorithm/Algorithm.h"
#include "ScriptHandlers.h"
#include "TestScriptThread.h"
#include "compression/Compression.h"
#include "MsgQueue/MsgQueue.h"
#include "grpc-bridge/grpc_object.h"
#include "net/Net.h"
#include "record-queue/RecordQueue.h"
#include "runtime/ScriptObject.h"
#include "sdl-audio/SdlObject.h"
#include "security/Security.h"
#include "utils/Utils.h"

using engine::value;

namespace {

struct ObjectType {
  const char* name;
  std::function<value()> make;
  // A method that raises its outcome on the calling thread, and its options
  // (handlers are added); none for an object that answers directly.
  const char* raising;
  value::map_items options;
};

value none() { return value::null(); }

const std::vector<ObjectType>& objectTypes() {
  static const std::vector<ObjectType> types = {
      {"Algorithm", [] { return value::make_asset(new Algorithm(SpeechService{"127.0.0.1:1"})); },
       "textSimilarity", {{"text", "cat"}, {"candidates", value::make_array({value("cat"), value("dog")})}}},
      {"Compression", [] { return Compression::create(nullptr); },
       "installPackage", {{"outPath", "/nonexistent/out"}, {"parts", value::make_array({value::make_map({{"inPath", "/nonexistent.zip"}})})}}},
      {"MsgQueue",
       [] {
         value settings = value::make_map({{"endpoint", "http://127.0.0.1:1"}, {"topic", "t"}});
         return MsgQueue::create(&settings);
       },
       "send", {{"data", "not bytes"}}},
      {"Net", [] { value protos = none(); return Net::create(&protos); },
       "request", {{"type", value::symbol("get")}, {"url", "http://127.0.0.1:1/"}}},
      {"Grpc", [] { value protos = value::make_map(); return Grpc::create(&protos); },
       "connect", {{"url", "127.0.0.1:1"}}},
      {"RecordQueue", [] { value protos = value::make_map(); return RecordQueue::create(&protos); }, nullptr, {}},
      {"SDL", [] { return SDL::create(nullptr); }, "getVolume", {}},
      {"Security", [] { value type = value::symbol("AES"); return Security::create(&type); }, nullptr, {}},
      {"Utils", [] { return value::make_asset(new Utils("/nonexistent", value(96), nullptr)); },
       "getDeviceCaps", {}},
  };
  return types;
}

runtime::ScriptObject& life(const value& object) {
  auto* o = dynamic_cast<runtime::ScriptObject*>(object.get_asset());
  if (!o) throw std::logic_error("not a runtime::ScriptObject");
  return *o;
}

TEST(ObjectLife, DestroyAnswersZeroEachTimeAndRefusesLaterCalls) {
  ScriptThreadScope script;
  for (const auto& type : objectTypes()) {
    SCOPED_TRACE(type.name);
    value object = script->run([&] { return type.make(); });
    const auto* passport = object.get_asset()->get_passport();
    ASSERT_NE(passport->find_method("destroy"), nullptr);
    EXPECT_EQ(passport->find_method("destroy")->argc, 0);

    EXPECT_EQ(script->run([&] { return callMethod(object, "destroy"); }), value(0));
    EXPECT_EQ(script->run([&] { return callMethod(object, "destroy"); }), value(0));
    EXPECT_TRUE(life(object).destroyed());

    // Every other method is a page's misuse now, whatever its arguments:
    // thrown, or the error value of an object whose errors are values (the
    // page sees an exception either way).
    for (const auto& m : passport->methods) {
      if (m.name == "destroy") continue;
      std::string refused;
      script->run([&] {
        try {
          value r = callMethod(object, m.name, std::vector<value>(size_t(m.argc), value::make_map()));
          if (r.is_error_string()) refused = r.str();
        } catch (const std::exception& e) {
          refused = e.what();
        }
        return 0;
      });
      EXPECT_EQ(refused, "invalid instance") << m.name;
    }
    script->run([&] { object = value(); return 0; });  // the page's last reference goes
  }
}

TEST(ObjectLife, ResultOnItsWayWhenDestroyRunsReachesNothing) {
  ScriptThreadScope script;
  for (const auto& type : objectTypes()) {
    if (!type.raising) continue;
    for (bool destroyFirst : {false, true}) {
      SCOPED_TRACE(std::string(type.name) + (destroyFirst ? " destroyed" : " alive"));
      value object = script->run([&] { return type.make(); });
      ScriptHandlers handlers(*script.thread);
      value options = handlers.options(type.options);

      // The page is busy: a result raised on a worker waits in its queue.
      Gate busy, release;
      script->post([&] {
        busy.open();
        release.wait();
      });
      busy.wait();
      std::thread worker([&] { callMethod(object, type.raising, {options}); });
      worker.join();
      if (destroyFirst) EXPECT_EQ(life(object).destroy(), value(0));
      release.open();
      script->flush();

      if (destroyFirst) EXPECT_TRUE(handlers.names().empty());
      else EXPECT_FALSE(handlers.names().empty());  // the method does raise: the check above means something
      script->run([&] { object = value(); return 0; });
    }
  }
}

}  // namespace
