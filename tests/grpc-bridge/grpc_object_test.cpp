// The Grpc script object as scripts use it: methods called through its
// passport on the script thread, handlers as native functions, events
// delivered through runtime::raise, against the local api-service.
#include "grpc-bridge/grpc_object.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "api_service_process.h"
#include "grpc-zstd/zstd_codec.h"
#include "raw_grpc_server.h"
#include "ScriptHandlers.h"
#include "TestScriptThread.h"
#include "test_protos.h"

using engine::value;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

value fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return value::make_bytes(std::move(bytes));
}

// The map the pages pass to "Grpc_create", plus the test service's file.
value protoFiles() {
  return value::make_map({{"app_api.proto", fileBytes(std::string(QM_PROTO_DIR) + "/app_api.proto")},
                          {"struct.proto", fileBytes(std::string(QM_PROTO_DIR) + "/struct.proto")},
                          {"api_test.proto", fileBytes(std::string(QM_TEST_PROTO_DIR) + "/api_test.proto")}});
}

class GrpcObjectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new ApiServiceProcess();
    script_ = TestScriptThread::start();
  }
  static void TearDownTestSuite() {
    engine::main_thread::install(nullptr);
    script_->stop();
    script_.reset();
    delete service_;
  }

  // The lambda captures protos by reference, so this relies on run waiting for the task and
  // handing back its result before create returns. Grpc::create takes the map by pointer and
  // throws engine::script_error for unparsable sources, which reaches the test through run.
  value create(const value& protos) {
    return script_->run([&] { return Grpc::create(&protos); });
  }
  // Calls a passport method on the script thread, as the engine does.
  value call(const value& object, const std::string& method, std::vector<value> args = {}) {
    auto invoke = [&] {
      const auto* m = object.get_asset()->get_passport()->find_method(method);
      EXPECT_NE(m, nullptr) << method;
      value result;
      engine::om::call_method(object.get_asset(), *m, args.data(), args.size(), result);
      return result;
    };
    return script_->is_current() ? invoke() : script_->run(invoke);
  }
  // Each test gets its own object connected to the shared api-service. The connect handlers are
  // local and their events are dropped. A failed connect is only recorded by EXPECT_TRUE, so the
  // test continues with the object in whatever state connect left.
  value connected() {
    value g = create(protoFiles());
    ScriptHandlers h(*script_);
    EXPECT_TRUE(call(g, "connect", {h.options({{"url", service_->address()}})}).get_bool());
    return g;
  }
  // Default request headers: publickey and requestid as text, plus an accept-encoding entry that
  // names the zstd compressor. requestOptions adds them only when the caller gave no "headers"
  // entry.
  static value headers() {
    return value::make_map({{"publickey", "123456"}, {"requestid", "12345"}, {"grpc-accept-encoding", "zstdcompressor"}});
  }
  // Handler entries come first from h.options with the extras. The fixed keys are then set over
  // them, so an extra with the same name is replaced, except "headers", which is kept when given.
  // "async" and "timeout" extras pass through untouched. The url is a placeholder, and the calls
  // in this file still reach the server the object connected to.
  static value requestOptions(ScriptHandlers& h, const std::string& method, const std::string& requestName, value request,
                              const std::string& responseName, value::map_items extra = {}) {
    value o = h.options(std::move(extra));
    o.set_item("url", "ignored:1");
    o.set_item("method", method);
    if (!o.has_item("headers")) o.set_item("headers", headers());
    o.set_item("requestName", requestName);
    o.set_item("request", request);
    o.set_item("responseName", responseName);
    return o;
  }
  // Body for the Delay method. The tests treat ms as the server's wait before replying: delay(400)
  // against a 100 ms timeout ends with code 4.
  static value delay(int ms) { return value::make_map({{"ms", ms}, {"text", "x"}}); }

  // Shared by every test in the suite and never reset between tests. The raw pointer is owned here
  // and deleted in TearDownTestSuite.
  static ApiServiceProcess* service_;
  static std::shared_ptr<TestScriptThread> script_;
};
ApiServiceProcess* GrpcObjectTest::service_ = nullptr;
std::shared_ptr<TestScriptThread> GrpcObjectTest::script_;

// The passport must list exactly these thirteen methods, in this order and with these argument
// counts, and no properties. A fresh, unconnected object reports status 0 and requestFinished
// true.
TEST_F(GrpcObjectTest, PassportListsTheThirteenMethods) {
  value g = create(protoFiles());
  const auto* p = g.get_asset()->get_passport();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "Grpc");
  std::vector<std::pair<std::string, int>> methods;
  for (const auto& m : p->methods) methods.emplace_back(m.name, m.argc);
  EXPECT_EQ(methods, (std::vector<std::pair<std::string, int>>{
                         {"sign", 1}, {"msgToValue", 2}, {"valueToMsg", 2}, {"connect", 1}, {"getStatus", 0},
                         {"initStream", 1}, {"reconnect", 1}, {"sendStream", 1}, {"closeStream", 1},
                         {"request", 1}, {"cancel", 1}, {"requestFinished", 0}, {"destroy", 0}}));
  EXPECT_TRUE(p->properties.empty());
  EXPECT_EQ(call(g, "getStatus"), value(0));
  EXPECT_EQ(call(g, "requestFinished"), value(true));
  // Only the length is checked: signing even an empty text yields 24 characters.
  EXPECT_EQ(call(g, "sign", {value("")}).str().size(), 24u);
}

TEST_F(GrpcObjectTest, FactoryFailures) {
  // The message has no name, so the source does not parse and create throws rather than returning
  // an object.
  EXPECT_THROW(create(value::make_map({{"bad.proto", "syntax = \"proto3\"; message {"}})), engine::script_error);
  // Not an object: an object whose every message type is unknown.
  value g = create(value(5));
  ScriptHandlers h(*script_);
  // The connect result is not checked here. The point is that request then fails on the message
  // type, not on the connection.
  call(g, "connect", {h.options({{"url", service_->address()}})});
  value r = call(g, "request", {requestOptions(h, "/appApi.Engine/CheckUpdate", "appApi.CheckUpdateRequest",
                                               value::make_map(), "appApi.CheckUpdateResponse")});
  // The failure comes back as the method's return value, an error string, not as an event.
  EXPECT_TRUE(r.is_error_string());
  EXPECT_EQ(r.str(), "not found request message type.");
}

TEST_F(GrpcObjectTest, AsyncRequestRaisesSuccessThenCompleteOnTheScriptThread) {
  value g = create(protoFiles());
  ScriptHandlers h(*script_);
  EXPECT_EQ(call(g, "connect", {h.options({{"url", service_->address()}})}), value(true));
  auto connectEvents = h.events();
  ASSERT_EQ(connectEvents.size(), 1u);  // raised before connect returned
  EXPECT_EQ(connectEvents[0].name, "success");
  // Connect's success argument is an empty symbol. Status moves from 0 before connect to 2 after
  // it.
  EXPECT_TRUE(connectEvents[0].a.is_symbol());
  EXPECT_EQ(connectEvents[0].a.str(), "");
  EXPECT_EQ(call(g, "getStatus"), value(2));

  ScriptHandlers r(*script_);
  value request = value::make_map({{"appId", 6}, {"client", "windows"}, {"env", "production"}, {"version", 1}});
  // The emptiness check runs on the script thread inside the same task as request. An event raised
  // to that thread cannot be handled until the task ends, so an empty list here shows that request
  // does not deliver inline.
  value result = script_->run([&] {
    value out = call(g, "request", {requestOptions(r, "/appApi.Engine/OnlineConfig", "appApi.OnlineConfigRequest",
                                                   request, "appApi.OnlineConfigResponse")});
    EXPECT_TRUE(r.events().empty());  // asynchronous: nothing before request returns
    return out;
  });
  // An asynchronous request returns null at once. Its outcome arrives only through the success and
  // complete events.
  EXPECT_TRUE(result.is_null());
  auto events = r.waitFor(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "success");
  EXPECT_EQ(events[0].b, value(0));
  // The config item holds JSON text, and its BASE_API must equal the address the object connected
  // to.
  auto config = nlohmann::json::parse(events[0].a.get_item("config").str());
  EXPECT_EQ(config["BASE_API"], service_->address());
  EXPECT_EQ(events[1].name, "complete");
  EXPECT_TRUE(events[1].a.is_null());
  EXPECT_EQ(events[1].b, value(0));
  // Checks that no handler ran off the script thread during this test.
  EXPECT_FALSE(r.offThread());
}

// With async false, both events must already be delivered when request returns, even though the
// call itself runs on the script thread.
TEST_F(GrpcObjectTest, BlockingRequestDeliversBeforeItReturns) {
  value g = connected();
  ScriptHandlers h(*script_);
  value request = value::make_map({{"client", "windows"}, {"version", 1}, {"appId", 6}});
  std::vector<std::string> seenAtReturn = script_->run([&] {
    call(g, "request", {requestOptions(h, "/appApi.Engine/CheckUpdate", "appApi.CheckUpdateRequest", request,
                                       "appApi.CheckUpdateResponse", {{"async", false}})});
    return h.names();
  });
  EXPECT_EQ(seenAtReturn, (std::vector<std::string>{"success", "complete"}));
  // The reply carries appId 6, the value the request sent.
  EXPECT_EQ(h.events()[0].a.get_item("appId"), value(6));
}

// Each case ends with an error event followed by complete, both carrying the same code. Code 16
// passes through from the service. Zero and negative timeouts both give 4 rather than falling back
// to the default. A reply that does not decode as the response type gives 12.
TEST_F(GrpcObjectTest, FailuresRaiseErrorThenComplete) {
  struct Case {
    const char* name;
    std::string method, requestName;
    value request;
    std::string responseName;
    value::map_items extra;
    int code;
    std::string message;  // empty: not checked
  };
  const Case cases[] = {
      {"service status 16", "/appApi.test.Test/Status", "appApi.test.StatusRequest",
       value::make_map({{"code", 16}, {"message", "token expired"}}), "appApi.Empty", {}, 16, "token expired"},
      {"zero timeout", "/appApi.test.Test/Delay", "appApi.test.DelayRequest", delay(0), "appApi.test.DelayReply",
       {{"timeout", 0}}, 4, ""},
      {"negative timeout, blocking", "/appApi.test.Test/Delay", "appApi.test.DelayRequest", delay(0),
       "appApi.test.DelayReply", {{"timeout", -1}, {"async", false}}, 4, ""},
      {"reply that does not decode", "/appApi.test.Test/Corrupt", "appApi.Empty", value::make_map(),
       "appApi.test.DelayReply", {}, 12, "No message returned for unary request"},
  };
  value g = connected();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptHandlers h(*script_);
    // No async key is given, so these requests use the default mode and waitFor(2) collects their
    // events.
    call(g, "request", {requestOptions(h, c.method, c.requestName, c.request, c.responseName, c.extra)});
    auto events = h.waitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "error");
    EXPECT_TRUE(events[0].a.is_symbol());
    if (!c.message.empty()) EXPECT_EQ(events[0].a.str(), c.message);
    EXPECT_EQ(events[0].b, value(c.code));
    EXPECT_EQ(events[1].name, "complete");
    EXPECT_TRUE(events[1].a.is_null());
    EXPECT_EQ(events[1].b, value(c.code));
  }
}

// The timeout applies to one request only. A later request without a timeout gets the default, not
// the last value given. run returns complete's code. delay(400) with timeout 100 gives 4. The
// default lets the same 400 ms delay finish with 0.
TEST_F(GrpcObjectTest, TimeoutIsSetByEachRequest) {
  value g = connected();
  auto run = [&](value::map_items extra) {
    ScriptHandlers h(*script_);
    // async false makes both events present when request returns, so at(1) can be read without
    // waiting. at throws if fewer than two events arrived.
    extra.emplace_back("async", false);
    call(g, "request", {requestOptions(h, "/appApi.test.Test/Delay", "appApi.test.DelayRequest", delay(400),
                                       "appApi.test.DelayReply", std::move(extra))});
    return h.events().at(1).b.get_int();
  };
  EXPECT_EQ(run({{"timeout", 100}}), 4);
  EXPECT_EQ(run({}), 0);  // absent: the default replaces the earlier 100 ms
  EXPECT_EQ(run({{"timeout", 100}}), 4);
  // Only an integer counts. 100.5 and the text "100" both fall back to the default and end with 0.
  EXPECT_EQ(run({{"timeout", 100.5}}), 0);  // not an integer: the default
  EXPECT_EQ(run({{"timeout", "100"}}), 0);
}

// Both calls wait 300 ms on the server. The one with 100 ms must end with 4 and the one with 5000
// ms with 0, which shows each call keeps its own deadline while the two overlap.
TEST_F(GrpcObjectTest, ConcurrentRequestsKeepTheirOwnTimeouts) {
  value g = connected();
  ScriptHandlers shortCall(*script_), longCall(*script_);
  // One request from the script thread, one from a worker, both in flight.
  std::thread worker([&] {
    value out;
    const auto* m = g.get_asset()->get_passport()->find_method("request");
    value o = requestOptions(longCall, "/appApi.test.Test/Delay", "appApi.test.DelayRequest", delay(300),
                             "appApi.test.DelayReply", {{"timeout", 5000}});
    // Called directly on the worker thread, not through call(), which would move the call onto the
    // script thread.
    engine::om::call_method(g.get_asset(), *m, &o, 1, out);
  });
  call(g, "request", {requestOptions(shortCall, "/appApi.test.Test/Delay", "appApi.test.DelayRequest", delay(300),
                                     "appApi.test.DelayReply", {{"timeout", 100}})});
  // Both requests are asynchronous, so the join only waits for them to be issued. Their outcomes
  // are collected afterwards with waitFor.
  worker.join();
  EXPECT_EQ(shortCall.waitFor(2).at(1).b, value(4));
  EXPECT_EQ(longCall.waitFor(2).at(1).b, value(0));
}

// Invalid options make each method return an error text, matched exactly, and raise nothing on the
// shared handlers h.
TEST_F(GrpcObjectTest, ThrownTextsAndNoEvents) {
  value g = connected();
  struct Case {
    const char* method;
    value options;
    std::string text;
  };
  ScriptHandlers h(*script_);
  value noHeaders = requestOptions(h, "/appApi.Engine/CheckUpdate", "appApi.CheckUpdateRequest", value::make_map(),
                                   "appApi.CheckUpdateResponse");
  // A null headers value is rejected with "request headers error". initStream's missing-headers
  // text, "request header error", is matched separately below.
  noHeaders.set_item("headers", value());
  // A header key containing a space is rejected before anything is sent.
  value badKey = requestOptions(h, "/appApi.Engine/CheckUpdate", "appApi.CheckUpdateRequest", value::make_map(),
                                "appApi.CheckUpdateResponse", {{"headers", value::make_map({{"bad key", "1"}})}});
  // Every case shares h, so the check after the loop that h saw no events covers all of them.
  const Case cases[] = {
      {"request", noHeaders, "request headers error"},
      {"request",
       requestOptions(h, "/appApi.Engine/CheckUpdate", "appApi.Nope", value::make_map(), "appApi.AlsoNope"),
       "not found request message type."},
      {"request",
       requestOptions(h, "/appApi.Engine/CheckUpdate", "appApi.CheckUpdateRequest", value::make_map(), "appApi.Nope"),
       "not found response message type."},
      {"request", badKey, "illegal header key \"bad key\""},
      {"initStream", h.options({{"method", "/appApi.test.Test/Echo"}, {"responseName", "appApi.test.EchoMessage"}}),
       "request header error"},
      {"initStream",
       h.options({{"method", "/appApi.test.Test/Echo"}, {"headers", value::make_map()}, {"responseName", "x.Y"}}),
       "not found response message type."},
      {"sendStream", h.options({{"requestName", "x.Y"}}), "not found request message type."},
      {"reconnect", h.options({{"timeout", 1.5}}), "require timeout ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    value r = call(g, c.method, {c.options});
    EXPECT_TRUE(r.is_error_string());
    EXPECT_EQ(r.str(), c.text);
  }
  // An upper-case key is sent lower-cased instead of aborting in gRPC.
  ScriptHandlers ok(*script_);
  call(g, "request", {requestOptions(ok, "/appApi.Engine/CheckUpdate", "appApi.CheckUpdateRequest",
                                     value::make_map(), "appApi.CheckUpdateResponse",
                                     {{"headers", value::make_map({{"Token", "abc"}})}, {"async", false}})});
  EXPECT_EQ(ok.names(), (std::vector<std::string>{"success", "complete"}));
  // Flushing first lets any event already queued for the script thread be handled, so an empty
  // list means nothing was raised.
  script_->flush();
  EXPECT_TRUE(h.events().empty());
  // cancel with an id no request owns returns false.
  EXPECT_EQ(call(g, "cancel", {value("7")}), value(false));
}

// The Headers method replies with the metadata the server received, as a HeaderList. The text
// signed is publickey followed by requestid, and the sign header must arrive unchanged.
TEST_F(GrpcObjectTest, HeadersOnTheWire) {
  value g = connected();
  value sign = call(g, "sign", {value("12345612345")});
  value sent = value::make_map({{"publickey", "123456"},
                                {"requestid", 12345},
                                {"sign", sign},
                                {"grpc-accept-encoding", "zstdcompressor"},
                                {"Token", "abc"},
                                {"x-flag", true}});
  ScriptHandlers h(*script_);
  call(g, "request", {requestOptions(h, "/appApi.test.Test/Headers", "appApi.Empty", value::make_map(),
                                     "appApi.test.HeaderList", {{"headers", sent}, {"async", false}})});
  ASSERT_EQ(h.names(), (std::vector<std::string>{"success", "complete"}));
  value wire = h.events()[0].a.get_item("headers");
  EXPECT_EQ(wire.get_item("publickey").str(), "123456");
  // requestid was given as the integer 12345.
  EXPECT_EQ(wire.get_item("requestid").str(), "12345");  // integers as decimal text
  EXPECT_EQ(wire.get_item("sign").str(), sign.str());
  EXPECT_EQ(wire.get_item("token").str(), "abc");  // sent lower-cased
  EXPECT_TRUE(wire.has_item("x-flag"));
  EXPECT_EQ(wire.get_item("x-flag").str(), "");  // other kinds as empty values
  // gRPC 1.51 puts its own list in place of the application's value.
  EXPECT_EQ(wire.get_item("grpc-accept-encoding").str(), "identity, deflate, gzip");
}

// Destroy returns 0 even when called a second time. After it, each method checked here returns
// "invalid instance". The pending delayed request must raise neither success, error nor complete.
TEST_F(GrpcObjectTest, DestroyDuringADelayRaisesNothing) {
  value g = connected();
  ScriptHandlers h(*script_);
  // Destroy cancels the call and ends the completion thread: local work
  // whose time has no fixed bound on a loaded machine, but which never waits
  // for the server. The reply is due so late that any scheduling delay stays
  // far below it.
  call(g, "request", {requestOptions(h, "/appApi.test.Test/Delay", "appApi.test.DelayRequest", delay(60000),
                                     "appApi.test.DelayReply")});
  // Gives the request time to reach the server before destroy, so destroy cancels a call already
  // in flight.
  std::this_thread::sleep_for(100ms);
  auto t0 = steady_clock::now();
  EXPECT_EQ(call(g, "destroy"), value(0));
  EXPECT_LT(steady_clock::now() - t0, 59900ms);  // before the delayed reply was due
  EXPECT_EQ(call(g, "destroy"), value(0));
  value r = call(g, "request", {requestOptions(h, "/appApi.Engine/CheckUpdate", "appApi.CheckUpdateRequest",
                                               value::make_map(), "appApi.CheckUpdateResponse")});
  EXPECT_EQ(r.str(), "invalid instance");
  for (const char* m : {"getStatus", "requestFinished"}) EXPECT_EQ(call(g, m).str(), "invalid instance");
  // Leaves time for any late event to be queued, then flushes so it would be handled before the
  // check.
  std::this_thread::sleep_for(300ms);
  script_->flush();
  EXPECT_TRUE(h.events().empty());
}

// The same request as in the destroy test, but ended by dropping the last reference. The drop is
// done inside run, so the release happens on the script thread. The check covers the 300 ms after
// release.
TEST_F(GrpcObjectTest, ReleaseDuringADelayRaisesNothing) {
  ScriptHandlers h(*script_);
  {
    value g = connected();
    call(g, "request", {requestOptions(h, "/appApi.test.Test/Delay", "appApi.test.DelayRequest", delay(2000),
                                       "appApi.test.DelayReply")});
    std::this_thread::sleep_for(100ms);
    script_->run([&] { g = value(); });  // the engine drops its last reference
  }
  std::this_thread::sleep_for(300ms);
  script_->flush();
  EXPECT_TRUE(h.events().empty());
}

// The plan asks the server for 5000 messages. Once ten events have arrived the object is released
// mid-delivery, and no stream event may be handled after that point.
TEST_F(GrpcObjectTest, ReleaseWhileTheStreamDeliversRaisesNothingAfter) {
  ScriptHandlers stream(*script_);
  {
    value g = connected();
    call(g, "initStream", {stream.options({{"method", "/appApi.test.Test/EndStream"},
                                           {"headers", headers()},
                                           {"responseName", "appApi.test.EchoMessage"}})});
    ScriptHandlers send(*script_);
    call(g, "sendStream", {send.options({{"requestName", "appApi.test.StreamPlan"},
                                         {"request", value::make_map({{"count", 5000}})}})});
    // Waits for ten events: success plus at least nine received messages.
    stream.waitFor(10);  // the reader is busy delivering
    script_->run([&] { g = value(); });
  }
  size_t atRelease = stream.events().size();
  std::this_thread::sleep_for(200ms);
  script_->flush();
  EXPECT_EQ(stream.events().size(), atRelease);
  // A full run would be 5002 events: success, 5000 received and finish. Fewer shows the release
  // cut delivery short.
  EXPECT_LT(atRelease, 5002u);
}

// Connect blocks for at least 4.5 s before giving up. It then returns false and raises one error
// with code -1, and status stays 0.
TEST_F(GrpcObjectTest, ConnectToAClosedPortFailsAfterTheWait) {
  value g = create(protoFiles());
  ScriptHandlers h(*script_);
  auto t0 = steady_clock::now();
  EXPECT_EQ(call(g, "connect", {h.options({{"url", "127.0.0.1:" + std::to_string(closedPort())}})}), value(false));
  EXPECT_GE(steady_clock::now() - t0, 4500ms);
  auto events = h.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "error");
  EXPECT_EQ(events[0].a.str(), "connect grpc server failed");
  EXPECT_EQ(events[0].b, value(-1));
  EXPECT_EQ(call(g, "getStatus"), value(0));
  // The launcher's pages still make a blocking call and rely on its error.
  ScriptHandlers r(*script_);
  // A blocking request on the unconnected object still raises error and complete, with code 14.
  call(g, "request", {requestOptions(r, "/appApi.Engine/CheckUpdate", "appApi.CheckUpdateRequest", value::make_map(),
                                     "appApi.CheckUpdateResponse", {{"async", false}})});
  EXPECT_EQ(r.names(), (std::vector<std::string>{"error", "complete"}));
  EXPECT_EQ(r.events()[1].b, value(14));
  ScriptHandlers s(*script_);
  // reconnect with a valid integer timeout still fails here and raises only error.
  call(g, "reconnect", {s.options({{"timeout", 100}})});
  EXPECT_EQ(s.names(), std::vector<std::string>{"error"});
}

// On the stream handlers, event 0 is initStream's success, events 1 and 2 are the echoes of seq 1
// and 2, and event 3 is finish with code 0 after closeStream. Each sendStream and closeStream
// raises success on its own handlers.
TEST_F(GrpcObjectTest, StreamEchoesAndEndsOnce) {
  value g = connected();
  ScriptHandlers stream(*script_);
  call(g, "initStream", {stream.options({{"method", "/appApi.test.Test/Echo"},
                                         {"headers", headers()},
                                         {"responseName", "appApi.test.EchoMessage"}})});
  EXPECT_EQ(stream.names(), std::vector<std::string>{"success"});
  for (int i = 1; i <= 2; ++i) {
    ScriptHandlers send(*script_);
    value ok = call(g, "sendStream", {send.options({{"requestName", "appApi.test.EchoMessage"},
                                                    {"request", value::make_map({{"seq", i}, {"text", "hi"}})}})});
    EXPECT_EQ(ok, value(true));
    EXPECT_EQ(send.names(), std::vector<std::string>{"success"});
  }
  auto events = stream.waitFor(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].name, "received");
  EXPECT_EQ(events[2].a.get_item("seq"), value(2));
  ScriptHandlers close(*script_);
  EXPECT_EQ(call(g, "closeStream", {close.options()}), value(true));
  EXPECT_EQ(close.names(), std::vector<std::string>{"success"});
  events = stream.waitFor(4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[3].name, "finish");
  EXPECT_EQ(events[3].b, value(0));
  // A second close and a send after the close both return false. Their errors arrive in call order
  // on the same handlers, as events 0 and 1.
  ScriptHandlers again(*script_);
  EXPECT_EQ(call(g, "closeStream", {again.options()}), value(false));
  EXPECT_EQ(again.events().at(0).a.str(), "close channel failed");
  EXPECT_EQ(call(g, "sendStream", {again.options({{"requestName", "appApi.test.EchoMessage"},
                                                  {"request", value::make_map()}})}),
            value(false));
  EXPECT_EQ(again.events().at(1).a.str(), "send data failed");
}

// The plan has the server send two messages and then end the stream with code 5 and message
// "gone". The test sees success, two received events and one finish carrying that status. destroy
// afterwards adds nothing.
TEST_F(GrpcObjectTest, StreamEndedByTheServer) {
  value g = connected();
  ScriptHandlers stream(*script_);
  call(g, "initStream", {stream.options({{"method", "/appApi.test.Test/EndStream"},
                                         {"headers", headers()},
                                         {"responseName", "appApi.test.EchoMessage"}})});
  ScriptHandlers send(*script_);
  call(g, "sendStream", {send.options({{"requestName", "appApi.test.StreamPlan"},
                                       {"request", value::make_map({{"count", 2}, {"code", 5}, {"message", "gone"}})}})});
  auto events = stream.waitFor(4);
  EXPECT_EQ(stream.names(), (std::vector<std::string>{"success", "received", "received", "finish"}));
  EXPECT_EQ(events.at(3).a.str(), "gone");
  EXPECT_EQ(events.at(3).b, value(5));
  call(g, "destroy");
  script_->flush();
  EXPECT_EQ(stream.events().size(), 4u);
}

// Two hundred asynchronous requests are issued from one script-thread task, with delays of 0 to 19
// ms (i % 20). Each reply's ms must match its own request, so replies are not swapped between
// handlers.
TEST_F(GrpcObjectTest, TwoHundredConcurrentCallsCompleteOnceEach) {
  constexpr int kCalls = 200;
  value g = connected();
  std::vector<std::unique_ptr<ScriptHandlers>> handlers;
  // Held by pointer, so each handler object keeps its address while the vector grows.
  for (int i = 0; i < kCalls; ++i) handlers.push_back(std::make_unique<ScriptHandlers>(*script_));
  script_->run([&] {
    for (int i = 0; i < kCalls; ++i)
      call(g, "request", {requestOptions(*handlers[i], "/appApi.test.Test/Delay", "appApi.test.DelayRequest",
                                         delay(i % 20), "appApi.test.DelayReply")});
    return 0;
  });
  for (int i = 0; i < kCalls; ++i) {
    // Up to 20 s per handler, because all calls share one server and complete in any order.
    auto events = handlers[i]->waitFor(2, 20s);
    ASSERT_EQ(events.size(), 2u) << i;
    EXPECT_EQ(events[0].name, "success");
    EXPECT_EQ(events[0].a.get_item("ms"), value(i % 20));
  }
  // After a pause and a flush, every handler still has exactly two events, so no call completed
  // twice. requestFinished is true once none are in flight.
  std::this_thread::sleep_for(50ms);
  script_->flush();
  for (auto& h : handlers) EXPECT_EQ(h->events().size(), 2u);
  EXPECT_EQ(call(g, "requestFinished"), value(true));
}

}  // namespace

namespace {

// Answers that a real gRPC server never sends, from a server of the test's
// own: a call must not read them as a successful reply of default values.
TEST_F(GrpcObjectTest, IncompleteRepliesAndUnknownCodesFromTheWire) {
  const std::string reply("\x08\x07", 2);  // appApi.test.DelayReply{ms: 7}
  std::string compressed;
  // zstd_encode returns false on failure. The test stops there, since the compressed cases would
  // be meaningless.
  ASSERT_TRUE(grpc_zstd::zstd_encode(reply, compressed));
  const std::string emptyFrame("\x20\x00\x01\x00\x00", 5);  // as the decoder reads what follows a frame
  // One-element answers give only a body. Three-element answers also give a status code and
  // message as text, which the cases table reads as the call's status.
  std::map<std::string, RawGrpcServer::Answer> answers = {
      {"/t/Whole", {RawGrpcServer::framed(reply)}},
      {"/t/Compressed", {RawGrpcServer::framed(compressed)}},
      {"/t/TrailingEmptyFrame", {RawGrpcServer::framed(compressed + emptyFrame)}},
      {"/t/EmptyMessage", {RawGrpcServer::framed("")}},
      {"/t/NoMessage", {""}},
      {"/t/PrefixOnly", {RawGrpcServer::framed("").substr(0, 3)}},
      {"/t/Truncated", {RawGrpcServer::framed(reply + "0123456789").substr(0, 9)}},
      {"/t/Status99", {"", "99", "odd"}},
      {"/t/Status99WithMessage", {RawGrpcServer::framed(reply), "99", "odd"}},
      {"/t/Status16", {"", "16", "token expired"}},
  };
  // Looks up the answer by request path. at throws for a path missing from the table.
  RawGrpcServer server([&](const std::string& path, const std::string&) { return answers.at(path); });
  value g = create(protoFiles());
  ScriptHandlers c(*script_);
  ASSERT_EQ(call(g, "connect", {c.options({{"url", server.address()}})}), value(true));

  struct Case {
    const char* path;
    int code;
    std::string message;
  };
  const std::string noMessage = "No message returned for unary request";
  // A reply that is missing or cut short ends with 12 and the no-message text. An unknown status
  // 99 becomes 2 with its message kept, even when a whole reply arrived with it. An empty message
  // is a valid reply of default values, so ms is 0.
  const Case cases[] = {
      {"/t/Whole", 0, ""},
      {"/t/Compressed", 0, ""},
      {"/t/TrailingEmptyFrame", 12, noMessage},
      {"/t/EmptyMessage", 0, ""},
      {"/t/NoMessage", 12, noMessage},
      {"/t/PrefixOnly", 12, noMessage},
      {"/t/Truncated", 12, noMessage},
      {"/t/Status99", 2, "odd"},
      {"/t/Status99WithMessage", 2, "odd"},
      {"/t/Status16", 16, "token expired"},
  };
  // Each case runs both asynchronously and blocking, and both paths must reach the same events and
  // code.
  for (const auto& k : cases)
    for (bool async : {true, false}) {
      SCOPED_TRACE(std::string(k.path) + (async ? " async" : " blocking"));
      ScriptHandlers h(*script_);
      call(g, "request", {requestOptions(h, k.path, "appApi.Empty", value::make_map(), "appApi.test.DelayReply",
                                         {{"async", async}})});
      auto events = h.waitFor(2);
      ASSERT_EQ(events.size(), 2u);
      EXPECT_EQ(events[0].name, k.code == 0 ? "success" : "error");
      if (k.code == 0)
        EXPECT_EQ(events[0].a.get_item("ms"), value(k.path == std::string("/t/EmptyMessage") ? 0 : 7));
      else
        EXPECT_EQ(events[0].a.str(), k.message);
      EXPECT_EQ(events[0].b, value(k.code));
      EXPECT_EQ(events[1].name, "complete");
      EXPECT_EQ(events[1].b, value(k.code));
    }
}

// Integer map keys wider than a script integer travel in a request, come
// back in the echoed reply, and go out again from the keys the script read.
TEST_F(GrpcObjectTest, WideMapKeysSurviveTheWireBothWays) {
  // Sends back the request bytes as the reply, so the reply decodes to the same KeyedMaps.
  RawGrpcServer echo([](const std::string&, const std::string& request) { return RawGrpcServer::Answer{request}; });
  value protos = protoFiles();
  // Adds the map-key proto to the standard set under its own file name.
  protos.set_item("keyed_maps.proto", fileBytes(std::string(QM_TEST_PROTO_DIR) + "/keyed_maps.proto"));
  value g = create(protos);
  ScriptHandlers c(*script_);
  ASSERT_EQ(call(g, "connect", {c.options({{"url", echo.address()}})}), value(true));

  // Map fields are written as arrays of {key, value} entries.
  auto entries = [](std::vector<std::pair<value, std::string>> kv) {
    engine::value_array out;
    for (auto& [k, v] : kv) out.push_back(value::make_map({{"key", k}, {"value", v}}));
    return value::make_array(std::move(out));
  };
  // Keys beyond a script integer travel as decimal text. 4294967297 is 2^32+1,
  // 18446744073709551615 is the largest unsigned 64-bit value, and 3000000000 fits in an unsigned
  // 32-bit key but exceeds the signed 32-bit range. Small keys appear both as integers and as
  // text.
  value request = value::make_map({
      {"by_i64", entries({{value("1"), "one"}, {value("4294967297"), "2^32+1"}, {value("-4294967297"), "minus"}})},
      {"by_u64", entries({{value("18446744073709551615"), "max"}, {value(5), "five"}})},
      {"by_u32", entries({{value("3000000000"), "3e9"}, {value(1), "one"}})},
  });
  auto roundTrip = [&](const value& r) {
    ScriptHandlers h(*script_);
    call(g, "request", {requestOptions(h, "/t/Echo", "appApi.wire.KeyedMaps", r, "appApi.wire.KeyedMaps",
                                       {{"async", false}})});
    EXPECT_EQ(h.names(), (std::vector<std::string>{"success", "complete"}));
    return h.events().at(0).a;
  };
  value reply = roundTrip(request);
  // The reply comes back as one map per field, keyed by decimal text.
  const std::map<std::string, std::map<std::string, std::string>> expected = {
      {"by_i64", {{"1", "one"}, {"4294967297", "2^32+1"}, {"-4294967297", "minus"}}},
      {"by_u64", {{"18446744073709551615", "max"}, {"5", "five"}}},
      {"by_u32", {{"3000000000", "3e9"}, {"1", "one"}}},
  };
  // Reduces each key and value to text with str(), so the comparison does not depend on the kind
  // of value a key arrived as.
  auto seen = [](const value& v) {
    std::map<std::string, std::map<std::string, std::string>> out;
    for (const auto& [field, map] : v.items())
      for (const auto& [k, text] : map.items()) out[field.str()][k.str()] = text.str();
    return out;
  };
  EXPECT_EQ(seen(reply), expected);

  // The keys as the script read them (texts) write the same entries again.
  value again = value::make_map();
  // Builds a new request from the keys exactly as the reply gave them, so writing those keys must
  // produce the same entries on the second round trip.
  for (const auto& [field, map] : reply.items()) {
    std::vector<std::pair<value, std::string>> kv;
    for (const auto& [k, text] : map.items()) kv.emplace_back(k, text.str());
    again.set_item(field.str(), entries(kv));
  }
  EXPECT_EQ(seen(roundTrip(again)), expected);
}

}  // namespace
