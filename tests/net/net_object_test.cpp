// The Net script object as scripts use it: methods called through its
// passport, handlers as native functions, events through the script-event
// road, against the local content service.
#include "net/Net.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/sha.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "TestScriptThread.h"
#include "runtime/RequestRegistry.h"
#include "content_service_process.h"

using nlohmann::json;
using engine::value;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

struct Event {
  std::string name;
  value a, b;
};

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty string, because
// the failed stream yields an empty iterator range.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates or creates the file and writes the bytes unchanged, so each case starts from the same
// old content.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Lists names in the folder without "." and "..", sorted so comparisons against expected vectors
// do not depend on readdir order. A folder that cannot be opened gives an empty list.
std::vector<std::string> folderEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Returns the raw 32-byte digest as a string, so a multi-megabyte download can be compared without
// gtest printing the whole content on a mismatch.
std::string sha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// The options read as names (type, protocol, output) are passed as symbols. The cases below show
// protocol and output given as plain strings being ignored, while type as a plain string still
// works.
value sym(const char* s) { return value::symbol(s); }

// The handlers of one options object; records what reaches them.
class Handlers {
 public:
  // Builds an options map from the extra items and adds the four handlers. Each handler captures
  // this and its own copy of the name, so the Handlers object must outlive any request using these
  // options. A handler records its first two arguments, so a call with fewer than two arguments
  // makes at() throw. Each handler notifies waiters and returns an undefined value.
  value options(value::map_items extra = {}) {
    value o = value::make_map(std::move(extra));
    for (const char* name : {"success", "error", "complete", "progress"}) {
      o.set_item(name, value::make_function([this, n = std::string(name)](const engine::value_array& args) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({n, args.at(0), args.at(1)});
        changed_.notify_all();
        return value();
      }));
    }
    return o;
  }
  // Blocks until at least one event with this name is recorded or the limit passes, checking under
  // the lock. It returns every event either way, so a time-out surfaces only in the caller's later
  // assertions.
  std::vector<Event> waitFor(const std::string& name, milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [&] {
      for (auto& e : events_)
        if (e.name == name) return true;
      return false;
    });
    return events_;
  }
  // Returns a copy taken under the lock, so callers can iterate while handlers keep appending from
  // other threads.
  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Events other than progress.
  std::vector<Event> outcome() {
    // Keeps arrival order, so callers can expect success or error first and complete second.
    std::vector<Event> out;
    for (auto& e : events())
      if (e.name != "progress") out.push_back(e);
    return out;
  }

 private:
  // Guards events_, because handlers may run on the script thread or a worker thread while the
  // test thread reads.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// Shares one content service and one script thread across the whole suite. Each test gets its own
// fresh work folder.
class NetObjectTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of the writable array. The service serves files_, so a test can
  // write big.bin there and fetch it as /files/big.bin.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/qm-net-files-XXXXXX";
    files_ = mkdtemp(tmpl);
    service_ = new ContentServiceProcess(files_);
    script_ = TestScriptThread::start();
  }
  // Clears the installed main thread and stops the script thread before deleting the service. The
  // served folder is removed only after the service is gone.
  static void TearDownTestSuite() {
    engine::main_thread::install(nullptr);
    script_->stop();
    script_.reset();
    delete service_;
    std::system(("rm -rf " + files_).c_str());
  }
  // A fresh folder per test keeps folderEntries checks limited to what this test's requests left
  // behind.
  void SetUp() override {
    char tmpl[] = "/tmp/qm-net-work-XXXXXX";
    work_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::system(("rm -rf " + work_).c_str()); }

  // Net::create receives the address of protos; run returns a value, so protos is still alive
  // while the script thread uses it. Null means no message definitions, which is what triggers
  // "not set proto path." below.
  static value create(value protos = value::null()) {
    return script_->run([&] { return Net::create(&protos); });
  }
  // Calls a passport method as the engine does, on the script thread unless
  // told to run it here (as a pool worker runs "threadTask" work). Script
  // errors come back as error-unit strings.
  static value call(const value& object, const std::string& method, std::vector<value> args = {},
                    bool onScriptThread = true) {
    // Looks up the method by name in the object's passport and calls it with the given arguments.
    // A thrown exception becomes an error value holding its message, which tests read with
    // is_error_string and str.
    auto invoke = [&] {
      const auto* m = object.get_asset()->get_passport()->find_method(method);
      EXPECT_NE(m, nullptr) << method;
      try {
        value result;
        engine::om::call_method(object.get_asset(), *m, args.data(), args.size(), result);
        return result;
      } catch (const std::exception& e) {
        return value::error(e.what());
      }
    };
    // With onScriptThread false, the call runs on the calling thread and a request returns only
    // when its transfer ends. The cancel tests therefore make it from a worker thread and time the
    // join.
    return onScriptThread ? script_->run(invoke) : invoke();
  }

  // Asks the service for the JSON it recorded about the last request it received. If there is no
  // answer, the result is an empty json, and the field checks then fail instead of throwing.
  static json lastRecorded() {
    httplib::Client cli("127.0.0.1", service_->port());
    auto res = cli.Get("/_last");
    return res ? json::parse(res->body) : json();
  }

  // Clears the service's record so that polling lastRecorded for a path waits for this test's own
  // request, not an earlier one.
  static void forgetRecorded() { httplib::Client("127.0.0.1", service_->port()).Post("/_clear"); }

  // These are static members shared by every test in the suite and set up once in SetUpTestSuite.
  static ContentServiceProcess* service_;
  static std::shared_ptr<TestScriptThread> script_;
  static std::string files_;
  std::string work_;
};
ContentServiceProcess* NetObjectTest::service_ = nullptr;
std::shared_ptr<TestScriptThread> NetObjectTest::script_;
std::string NetObjectTest::files_;

}  // namespace

// For each kind of request, checks the method, query, Content-Type, body and Accept-Encoding the
// service saw, and that success then complete reached the handlers. In the cases, "basic" sends
// params as the query (a space becomes %20) with an empty body. "own content type wins" expects
// text/x-own over both the raw protocol's text/plain and the lower-case duplicate. The qmr_v2 case
// passes its map under "header" and expects no Accept-Encoding at all.
TEST_F(NetObjectTest, WhatTheServiceRecordsForEachKindOfRequest) {
  value net = create();
  // Each case holds its options and what the service should record. An empty contentType or
  // acceptEncoding means the header is absent.
  struct Case {
    std::string name;
    value::map_items options;
    std::string method, query, contentType, body, acceptEncoding;
  } cases[] = {
      {"get", {{"type", sym("get")}}, "GET", "", "", "", "gzip"},
      {"type as a plain string", {{"type", "delete"}}, "DELETE", "", "", "", "gzip"},
      {"basic", {{"type", sym("get")}, {"protocol", sym("basic")}, {"params", value::make_map({{"b", "x y"}})}},
       "GET", "b=x%20y", "application/x-www-form-urlencoded", "", "gzip"},
      {"json",
       {{"type", sym("post")}, {"protocol", sym("json")}, {"params", value::make_map({{"w", "apple"}, {"n", 2}})}},
       "POST", "", "application/json", R"({"w":"apple","n":2})", "gzip"},
      {"json as a plain string is ignored: no body, no type",
       {{"type", sym("post")}, {"protocol", "json"}, {"params", value::make_map({{"w", "apple"}})}}, "POST", "", "",
       "", "gzip"},
      {"raw", {{"type", sym("put")}, {"protocol", sym("raw")}, {"params", "plain words"}}, "PUT", "", "text/plain",
       "plain words", "gzip"},
      // Bytes go with no type: not the HTTP library's form label.
      {"binary", {{"type", sym("post")}, {"protocol", sym("binary")}, {"params", value::make_bytes("\x01\x00\x02", 3)}},
       "POST", "", "", std::string("\x01\x00\x02", 3), "gzip"},
      {"binary of no bytes",
       {{"type", sym("put")}, {"protocol", sym("binary")}, {"params", value::make_bytes("", 0)}}, "PUT", "", "", "",
       "gzip"},
      {"own content type wins",
       {{"type", sym("post")},
        {"protocol", sym("raw")},
        {"params", "x"},
        {"headers", value::make_map({{"Content-Type", "text/x-own"}, {"content-type", "text/later"}})}},
       "POST", "", "text/x-own", "x", "gzip"},
      {"qmr_v2 offers no encoding",
       {{"type", sym("get")}, {"header", value::make_map({{"Content-Type", "application/qmr_v2"}})}}, "GET", "", "", "",
       ""},
  };
  // A new Handlers per case keeps events of different requests apart. The url is added after the
  // handlers so the case options stay free of service details.
  for (auto& c : cases) {
    Handlers h;
    value o = h.options(c.options);
    o.set_item("url", service_->url("/echo"));
    value id = call(net, "request", {o});
    // On the script thread, request returns an integer id for a request it accepted.
    EXPECT_TRUE(id.is_int()) << c.name << " " << id.to_string();
    json r = lastRecorded();
    EXPECT_EQ(r["method"], c.method) << c.name;
    EXPECT_EQ(r["query"], c.query) << c.name;
    // value() with a default of "" makes an absent header compare equal to an empty expectation.
    EXPECT_EQ(r["headers"].value("Content-Type", ""), c.contentType) << c.name;
    EXPECT_EQ(r["body"].get<std::string>(), c.body) << c.name;
    EXPECT_EQ(r["headers"].value("Accept-Encoding", ""), c.acceptEncoding) << c.name;
    // The events are read without waiting, so the test requires that success and complete have
    // already been delivered when request returns on the script thread.
    auto events = h.outcome();
    ASSERT_EQ(events.size(), 2u) << c.name;
    EXPECT_EQ(events[0].name, "success") << c.name;
    EXPECT_EQ(events[1].name, "complete") << c.name;
  }
}

// Sends a multipart form, then a message body encoded from proto definitions. The protos map pairs
// each definition file name with that file's bytes.
TEST_F(NetObjectTest, MultipartAndMessageBodies) {
  value protos = value::make_map({{"app_api.proto", value::make_bytes(readFile(QM_PROTO_DIR "/app_api.proto").data(),
                                                                       readFile(QM_PROTO_DIR "/app_api.proto").size())},
                                  {"struct.proto", value::make_bytes(readFile(QM_PROTO_DIR "/struct.proto").data(),
                                                                      readFile(QM_PROTO_DIR "/struct.proto").size())}});
  value net = create(protos);
  Handlers h;
  value o = h.options({{"type", sym("post")},
                       {"url", service_->url("/echo")},
                       {"protocol", sym("multipart")},
                       {"params", value::make_map({{"word", "apple"}, {"n", 3}})}});
  call(net, "request", {o});
  json r = lastRecorded();
  // The boundary is generated, so only the prefix of the Content-Type is checked.
  EXPECT_NE(r["headers"]["Content-Type"].get<std::string>().find("multipart/form-data; boundary="), std::string::npos);
  std::map<std::string, std::string> parts;
  // The service reports form parts as name and content pairs; collecting them in a map ignores
  // their order. The number 3 arrives as the text "3".
  for (auto& p : r["form"]) parts[p["name"]] = p["content"];
  EXPECT_EQ(parts, (std::map<std::string, std::string>{{"n", "3"}, {"word", "apple"}}));

  value request = value::make_map({{"client", "windows"}, {"version", 3}, {"appId", 6}});
  // valueToMsg encodes the map as the named message. Its bytes are the expected body of the next
  // request, which names the same message.
  value expected = call(net, "valueToMsg", {request, "appApi.CheckUpdateRequest"});
  ASSERT_TRUE(expected.is_bytes());
  Handlers m;
  // The working folder is moved to work_ so that any file written with a relative path would land
  // there and show up in folderEntries.
  char before[4096];
  ASSERT_TRUE(getcwd(before, sizeof before));
  ASSERT_EQ(chdir(work_.c_str()), 0);
  call(net, "request", {m.options({{"type", sym("post")},
                                    {"url", service_->url("/echo")},
                                    {"requestName", "appApi.CheckUpdateRequest"},
                                    {"request", request}})});
  // Request bodies are never written to disk.
  EXPECT_TRUE(folderEntries(work_).empty());
  ASSERT_EQ(chdir(before), 0);
  r = lastRecorded();
  std::string body = r["body"];
  // The recorded body must match the encoded message byte for byte.
  EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.end()), expected.bytes());
  // A message goes with no type, like any bytes.
  EXPECT_FALSE(r["headers"].contains("Content-Type")) << r["headers"].dump();
}

// Each options object here is refused before any transfer begins. The call returns an error
// string, and no handler runs.
TEST_F(NetObjectTest, ScriptErrorsForRequestsThatCannotBeMade) {
  value bare = create();
  struct Case {
    std::string name;
    value::map_items options;
    std::string error;
  } cases[] = {
      {"upper-case type", {{"type", sym("GET")}, {"url", "http://127.0.0.1/"}}, "parse request failed."},
      {"no type", {{"url", "http://127.0.0.1/"}}, "parse request failed."},
      {"url not a string", {{"type", sym("get")}, {"url", 5}}, "parse request failed."},
      {"raw without a string", {{"type", sym("post")}, {"url", "http://x/"}, {"protocol", sym("raw")}, {"params", 1}},
       "parse request failed."},
      {"binary without bytes",
       {{"type", sym("post")}, {"url", "http://x/"}, {"protocol", sym("binary")}, {"params", "text"}},
       "parse request failed."},
      {"unknown protocol", {{"type", sym("post")}, {"url", "http://x/"}, {"protocol", sym("xml")}},
       "parse request failed."},
      {"message without definitions", {{"type", sym("post")}, {"url", "http://x/"}, {"requestName", "a.B"}},
       "not set proto path."},
  };
  for (auto& c : cases) {
    Handlers h;
    value o = h.options(c.options);
    // Every case uses the same id, 7001; the cancel check below returns false only if the failed
    // request left that id unregistered.
    o.set_item("requestId", 7001);
    value result = call(bare, "request", {o});
    EXPECT_TRUE(result.is_error_string()) << c.name;
    EXPECT_EQ(result.str(), c.error) << c.name;
    EXPECT_TRUE(h.events().empty()) << c.name;
    // The id does not stay registered after the failure.
    EXPECT_EQ(call(bare, "cancel", {7001}), value(false)) << c.name;
  }
  // An empty definitions map counts as definitions being set, so an unknown message name gives a
  // different error than having no definitions at all.
  value withProtos = create(value::make_map());
  Handlers h;
  value result = call(withProtos, "request", {h.options({{"type", sym("post")}, {"url", "http://x/"},
                                                         {"requestName", "no.Such"}})});
  EXPECT_EQ(result.str(), "not found request message type.");
}

// Checks which handlers run, in which order, and with which arguments for each kind of answer. The
// cases show that only status 200 counts as success: 201 reaches error with the body "ok". A 404
// passes its body, even when empty, as the first argument of error.
TEST_F(NetObjectTest, AnswersReachTheHandlers) {
  value net = create();
  // names lists the expected handler calls, first is the first argument of the first call, and
  // status is the second argument of both calls.
  struct Case {
    std::string name, path;
    value::map_items extra;
    std::vector<std::string> names;
    value first;
    int status;
  } cases[] = {
      {"default output is a symbol", "/echo?body=hello", {}, {"success", "complete"}, sym("hello"), 200},
      {"string", "/echo?body=hello", {{"output", sym("string")}}, {"success", "complete"}, value("hello"), 200},
      {"plain string output is ignored", "/echo?body=hello", {{"output", "bytes"}}, {"success", "complete"},
       sym("hello"), 200},
      {"bytes", "/echo?body=a%00b", {{"output", sym("bytes")}}, {"success", "complete"},
       value::make_bytes("a\0b", 3), 200},
      {"json", "/echo?body=say%20%22hi%22", {{"output", sym("json")}}, {"success", "complete"},
       value("\"say \\\"hi\\\"\""), 200},
      {"stream", "/echo", {{"output", sym("stream")}}, {"success", "complete"}, value(), 200},
      {"404 with a body", "/echo?status=404&body=gone", {}, {"error", "complete"}, value("gone"), 404},
      {"404 without a body", "/echo?status=404&body=", {}, {"error", "complete"}, value(""), 404},
      {"201 is no success", "/echo?status=201", {}, {"error", "complete"}, value("ok"), 201},
      {"gzip decoded", "/gzip?body=packed", {{"output", sym("string")}}, {"success", "complete"}, value("packed"), 200},
      {"time-out", "/echo?delay_ms=3000", {{"timeout", 1}}, {"error", "complete"}, value(), 28},
  };
  for (auto& c : cases) {
    Handlers h;
    value o = h.options(c.extra);
    // Every case is a GET; the path carries the answer the service should give.
    o.set_item("type", sym("get"));
    o.set_item("url", service_->url(c.path));
    call(net, "request", {o});
    auto events = h.outcome();
    std::vector<std::string> names;
    for (auto& e : events) names.push_back(e.name);
    EXPECT_EQ(names, c.names) << c.name;
    // A wrong event count was already reported above, and indexing two events would then be out of
    // range.
    if (events.size() != 2) continue;
    // An undefined expectation skips the text check for the time-out case's error. For the stream
    // case, whose first event is success, it asserts that success gets an undefined value.
    if (!c.first.is_undefined() || c.names[0] == "success") EXPECT_EQ(events[0].a, c.first) << c.name;
    // Both calls carry the same status: the HTTP status, or, for the time-out case, the number 28.
    EXPECT_EQ(events[0].b, value(c.status)) << c.name;
    EXPECT_TRUE(events[1].a.is_null()) << c.name;
    EXPECT_EQ(events[1].b, value(c.status)) << c.name;
  }

  // For a HEAD request, success receives the answer headers as a map. Content-Length is the length
  // of body=1234, which is 4, even though no body comes back.
  Handlers head;
  call(net, "request", {head.options({{"type", sym("head")}, {"url", service_->url("/echo?body=1234&type=application/octet-stream")}})});
  auto events = head.outcome();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].a.get_item("X-Answer"), value("yes"));
  EXPECT_EQ(events[0].a.get_item("Content-Length"), value("4"));

  // Nothing listens on port 1, so the connection is refused. Error receives 7 and a non-empty
  // text.
  Handlers refused;
  call(net, "request", {refused.options({{"type", sym("get")}, {"url", "http://127.0.0.1:1/"}})});
  events = refused.outcome();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].b, value(7));
  EXPECT_FALSE(events[0].a.str().empty());
}

// Runs once with cancel and once with destroy, each on a fresh object. The trickle would send
// 200000 bytes as 2000 chunks of 100 bytes, one every 20 ms, which takes about 40 s. Ending within
// 3 s therefore shows the transfer was stopped.
TEST_F(NetObjectTest, CancelEndsARequestWith23AndDestroySilencesIt) {
  for (bool destroy : {false, true}) {
    value net = create();
    Handlers h;
    value o = h.options({{"type", sym("get")},
                         {"url", service_->url("/trickle?size=200000&chunk=100&interval_ms=20")},
                         {"requestId", 5}});
    value result;
    auto started = steady_clock::now();
    // Off the script thread, request blocks for the whole transfer, so it runs on a worker while
    // the test thread cancels or destroys it.
    std::thread worker([&] { result = call(net, "request", {o}, false); });
    std::this_thread::sleep_for(300ms);
    if (destroy) {
      EXPECT_EQ(call(net, "destroy"), value(0));
    } else {
      EXPECT_EQ(call(net, "cancel", {5}), value(true));
    }
    worker.join();
    EXPECT_LT(steady_clock::now() - started, 3s);
    // The blocking request returns the requestId given in the options, which is 5 here.
    EXPECT_EQ(result, value(5));
    // Lets anything still queued for the script thread run before the handler record is read.
    script_->flush();
    auto events = h.outcome();
    if (destroy) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 2u);
      EXPECT_EQ(events[0].name, "error");
      EXPECT_EQ(events[0].b, value(23));
      EXPECT_EQ(events[1].name, "complete");
      EXPECT_EQ(events[1].b, value(23));
    }
    if (destroy) {
      RequestRegistry::instance().remove(5);  // unregister what destroy left
      // destroy ended the object: a later request is refused.
      Handlers after;
      value refused = call(net, "request", {after.options({{"type", sym("get")}, {"url", service_->url("/echo")}})});
      EXPECT_TRUE(refused.is_error_string());
      EXPECT_EQ(refused.str(), "invalid instance");
      script_->flush();
      EXPECT_TRUE(after.outcome().empty());
    }
  }
  // Cancelling an id that was never registered returns false.
  EXPECT_EQ(call(create(), "cancel", {987654}), value(false));
}

// The body is 3 MiB plus 17 bytes. Each byte comes from its index through (i * 131 + i / 7) &
// 0xff, so the content is not a short repeating pattern.
TEST_F(NetObjectTest, DownloadsAreByteExactWithRisingProgress) {
  std::string content;
  for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) content += char((i * 131 + i / 7) & 0xff);
  writeFile(files_ + "/big.bin", content);
  value net = create();
  Handlers h;
  std::string target = work_ + "/big.bin";
  value o = h.options({{"type", sym("get")}, {"url", service_->url("/files/big.bin")}, {"toFile", target}});
  // A download with toFile returns null rather than an id when run off the script thread.
  value result = call(net, "request", {o}, false);
  EXPECT_TRUE(result.is_null());
  h.waitFor("complete");
  script_->flush();
  EXPECT_EQ(sha256(readFile(target)), sha256(content));
  // Only the finished file remains in work_, so the download leaves no temporary file behind.
  EXPECT_EQ(folderEntries(work_), std::vector<std::string>{"big.bin"});
  double last = 0;
  int progress = 0;
  // Each progress event carries the bytes done so far, strictly rising, and the announced total.
  // The last one must equal the full size.
  for (auto& e : h.events()) {
    if (e.name != "progress") continue;
    ++progress;
    EXPECT_GT(e.a.get_double(), last);
    EXPECT_EQ(e.b.get_double(), double(content.size()));
    last = e.a.get_double();
  }
  EXPECT_GT(progress, 0);
  EXPECT_EQ(last, double(content.size()));
  auto outcome = h.outcome();
  ASSERT_EQ(outcome.size(), 2u);
  EXPECT_EQ(outcome[0].name, "success");

  // A chunked answer announces no total: no progress.
  Handlers chunked;
  // The trickle parameters give 10 chunks of 500 bytes, so the file must hold exactly 5000 bytes
  // even without any progress reports.
  call(net, "request", {chunked.options({{"type", sym("get")},
                                         {"url", service_->url("/trickle?size=5000&chunk=500&interval_ms=5&chunked=1")},
                                         {"toFile", work_ + "/chunked.bin"}})},
       false);
  script_->flush();
  for (auto& e : chunked.events()) EXPECT_NE(e.name, "progress");
  EXPECT_EQ(readFile(work_ + "/chunked.bin").size(), 5000u);
}

// Each case rewrites the old file first. A failure of any kind must leave that file's content and
// no other file. Dropped connections report 18 and refused ones 7.
TEST_F(NetObjectTest, AFailedDownloadLeavesTheOldFileAndNoTemporaryFile) {
  value net = create();
  struct Case {
    std::string name, path;
    int status;
  } cases[] = {
      {"404", "/echo?status=404&body=missing", 404},
      {"dropped connection", "/drop?size=100000&sent=3000", 18},
      {"refused", "", 7},
  };
  for (auto& c : cases) {
    std::string target = work_ + "/dictionary.db";
    writeFile(target, "the old dictionary");
    Handlers h;
    // An empty path stands for the refused case, which goes to port 1, where nothing listens.
    std::string url = c.path.empty() ? "http://127.0.0.1:1/x" : service_->url(c.path);
    call(net, "request", {h.options({{"type", sym("get")}, {"url", url}, {"toFile", target}})}, false);
    script_->flush();
    EXPECT_EQ(readFile(target), "the old dictionary") << c.name;
    EXPECT_EQ(folderEntries(work_), std::vector<std::string>{"dictionary.db"}) << c.name;
    auto events = h.outcome();
    ASSERT_EQ(events.size(), 2u) << c.name;
    EXPECT_EQ(events[0].name, "error") << c.name;
    EXPECT_EQ(events[0].b, value(c.status)) << c.name;
  }
  // These requests are refused before any transfer begins, on the script thread, so the error
  // comes back as the call's result. The final folder check shows neither of them created a file.
  Handlers h;
  value result = call(net, "request", {h.options({{"type", sym("get")}, {"url", service_->url("/echo")},
                                                  {"toFile", work_ + "/no/such/folder/file"}})});
  EXPECT_EQ(result.str(), "create local file failed.");
  result = call(net, "request", {h.options({{"type", sym("GET")}, {"url", service_->url("/echo")},
                                            {"toFile", work_ + "/x"}})});
  EXPECT_EQ(result.str(), "parse request failed.");
  EXPECT_EQ(folderEntries(work_), std::vector<std::string>{"dictionary.db"});
}

// The service sends 2000 of 1000000 bytes and then holds the connection for 20 s. A cancel must
// end the blocking request within a second and, for a download, call no handler at all, unlike the
// error 23 a cancelled plain request gets.
TEST_F(NetObjectTest, ACancelledStalledDownloadEndsWithinASecondWithoutEvents) {
  value net = create();
  std::string target = work_ + "/video.mp4";
  writeFile(target, "old video");
  Handlers h;
  value o = h.options({{"type", sym("get")},
                       {"url", service_->url("/stall?size=1000000&sent=2000&hold_ms=20000")},
                       {"toFile", target},
                       {"requestId", 6}});
  steady_clock::time_point ended;
  std::thread worker([&] {
    call(net, "request", {o}, false);
    ended = steady_clock::now();
  });
  // Gives the request time to start receiving before it is cancelled.
  std::this_thread::sleep_for(400ms);
  auto cancelled = steady_clock::now();
  EXPECT_EQ(call(net, "cancel", {6}), value(true));
  worker.join();
  EXPECT_LT(ended - cancelled, 1s);
  script_->flush();
  EXPECT_TRUE(h.outcome().empty());
  EXPECT_EQ(readFile(target), "old video");
  EXPECT_EQ(folderEntries(work_), std::vector<std::string>{"video.mp4"});
}

// The qmr_v3 Content-Type with stream output makes request return at once. Lines are then pulled
// one at a time with readLine, and the request offers no Accept-Encoding.
TEST_F(NetObjectTest, LineStreamsReadEveryFrameAndTheLastPiece) {
  value net = create();
  value header = value::make_map({{"Content-Type", "application/qmr_v3"}});
  Handlers h;
  value o = h.options({{"type", sym("get")},
                       {"url", service_->url("/lines?count=3000&width=3000&frames=2&tail=1")},
                       {"header", header},
                       {"output", sym("stream")}});
  value id = call(net, "request", {o});
  ASSERT_TRUE(id.is_int());
  EXPECT_EQ(lastRecorded()["headers"].value("Accept-Encoding", ""), "");
  auto events = h.outcome();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "success");
  // For a stream, success receives an undefined value instead of a body.
  EXPECT_TRUE(events[0].a.is_undefined());
  // Line i is "line-i-" followed by (i * 7) % 3001 x's and a line feed; for example, i = 500 gives
  // 3500 % 3001 = 499 x's.
  for (int i = 0; i < 3000; ++i) {
    std::string expected = "line-" + std::to_string(i) + "-" + std::string(size_t(i) * 7 % 3001, 'x') + "\n";
    value line = call(net, "readLine", {id});
    ASSERT_EQ(line, value(expected)) << i;
  }
  // The final piece, which has no line feed, is still returned. After it, every readLine gives
  // null.
  EXPECT_EQ(call(net, "readLine", {id}), value("tail-without-line-feed"));
  EXPECT_TRUE(call(net, "readLine", {id}).is_null());
  EXPECT_TRUE(call(net, "readLine", {id}).is_null());

  Handlers bad;
  value corrupt = call(net, "request", {bad.options({{"type", sym("get")},
                                                     {"url", service_->url("/lines?count=2000&corrupt=1")},
                                                     {"header", header},
                                                     {"output", sym("stream")}})});
  value line;
  // Reads until something other than a normal string comes back; an error string also counts as a
  // string, so it is excluded by name.
  do {
    line = call(net, "readLine", {corrupt});
  } while (line.is_string() && !line.is_error_string());
  EXPECT_TRUE(line.is_error_string());
  EXPECT_NE(line.str().find("corrupt line stream"), std::string::npos);

  Handlers plain;
  value plainId = call(net, "request", {plain.options({{"type", sym("get")}, {"url", service_->url("/echo")}})});
  // An id whose request is not a line stream gives "not existed instance", and a string id gives
  // "not set request id".
  EXPECT_EQ(call(net, "readLine", {plainId}).str(), "not existed instance");
  EXPECT_EQ(call(net, "readLine", {"1"}).str(), "not set request id");
}

// A line stream stalled after 100 bytes must stop within 2 s of a cancel. Error then receives 23,
// and readLine on the cancelled id gives null.
TEST_F(NetObjectTest, CancellingALineStreamStopsIt) {
  value net = create();
  Handlers h;
  value o = h.options({{"type", sym("get")},
                       {"url", service_->url("/stall?size=1000000&sent=100&hold_ms=20000")},
                       {"header", value::make_map({{"Content-Type", "application/qmr_v3"}})},
                       {"requestId", 8}});
  // Clears the record so the polling below waits for this request to reach /stall.
  forgetRecorded();
  auto started = steady_clock::now();
  std::thread worker([&] { call(net, "request", {o}, false); });
  // Once the request reached the service (a loaded machine may take longer
  // than any fixed wait to get there).
  while (lastRecorded()["path"] != "/stall" && steady_clock::now() - started < 10s) std::this_thread::sleep_for(20ms);
  started = steady_clock::now();
  EXPECT_EQ(call(net, "cancel", {8}), value(true));
  worker.join();
  EXPECT_LT(steady_clock::now() - started, 2s);
  h.waitFor("complete");
  auto events = h.outcome();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].b, value(23));
  EXPECT_TRUE(call(net, "readLine", {8}).is_null());
}

// A transfer that fails after part of the body arrived reports the
// client's error text, never the bytes received.
TEST_F(NetObjectTest, AFailedTransferReportsItsErrorNotTheBytesReceived) {
  value net = create();
  struct Case {
    std::string name;
    value::map_items options;
    bool cancel;
    int status;
    std::string text;  // how the text starts
  } cases[] = {
      {"cancelled",
       {{"url", service_->url("/trickle?size=400000&chunk=2000&interval_ms=20")}, {"requestId", 41}},
       true,
       23,
       "Failure writing output to destination"},
      {"timed out",
       {{"url", service_->url("/trickle?size=400000&chunk=2000&interval_ms=20")}, {"timeout", 600}},
       false,
       28,
       "Operation timed out"},
      {"cut off", {{"url", service_->url("/drop?size=100000&sent=6000")}}, false, 18, "transfer closed"},
  };
  for (auto& c : cases) {
    Handlers h;
    value o = h.options(c.options);
    o.set_item("type", sym("get"));
    forgetRecorded();
    std::thread worker([&] { call(net, "request", {o}, false); });
    if (c.cancel) {
      // Once some of the body is in.
      auto started = steady_clock::now();
      // Waits for the request to reach the service, then 200 ms more so part of the body has
      // arrived before cancelling.
      while (lastRecorded()["path"] != "/trickle" && steady_clock::now() - started < 5s)
        std::this_thread::sleep_for(20ms);
      std::this_thread::sleep_for(200ms);
      call(net, "cancel", {41});
    }
    worker.join();
    h.waitFor("complete");
    auto events = h.outcome();
    ASSERT_EQ(events.size(), 2u) << c.name;
    EXPECT_EQ(events[0].name, "error") << c.name;
    EXPECT_EQ(events[0].b, value(c.status)) << c.name;
    std::string text = events[0].a.str();
    EXPECT_EQ(text.substr(0, c.text.size()), c.text) << c.name << ": " << text.substr(0, 80);
    EXPECT_LT(text.size(), 300u) << c.name;
  }
}

// Downloads whose end can be told missing (a known length, a chunked end)
// keep the old file; a scheme other than http(s) is refused.
TEST_F(NetObjectTest, ADownloadCutBeforeItsKnownEndKeepsTheOldFile) {
  value net = create();
  struct Case {
    std::string name, url;
    int status;
  } cases[] = {
      {"known length", service_->url("/trickle?size=100000&chunk=1000&interval_ms=0&cut_at=30000"), 18},
      {"chunked end missing", service_->url("/trickle?size=100000&chunk=1000&interval_ms=0&chunked=1&cut_at=30000"),
       18},
      {"file url", "file:///etc/hostname", 1},
      {"redirect to ftp", service_->url("/redirect?to=ftp://127.0.0.1:1/x"), 1},
  };
  for (auto& c : cases) {
    std::string target = work_ + "/theme.zip";
    writeFile(target, "the old theme");
    Handlers h;
    call(net, "request", {h.options({{"type", sym("get")}, {"url", c.url}, {"toFile", target}})}, false);
    script_->flush();
    EXPECT_EQ(readFile(target), "the old theme") << c.name;
    EXPECT_EQ(folderEntries(work_), std::vector<std::string>{"theme.zip"}) << c.name;
    auto events = h.outcome();
    ASSERT_EQ(events.size(), 2u) << c.name;
    EXPECT_EQ(events[0].name, "error") << c.name;
    EXPECT_EQ(events[0].b, value(c.status)) << c.name;
  }
  // A close-delimited answer that arrives whole replaces the file.
  std::string target = work_ + "/theme.zip";
  Handlers whole;
  call(net, "request",
       {whole.options({{"type", sym("get")},
                       {"url", service_->url("/trickle?size=30000&chunk=1000&interval_ms=0&close=1")},
                       {"toFile", target}})},
       false);
  script_->flush();
  // A close-delimited answer that arrives whole is 30000 bytes, and success means the old file was
  // replaced.
  EXPECT_EQ(readFile(target).size(), 30000u);
  EXPECT_EQ(whole.outcome().at(0).name, "success");
}

// A line stream whose line passes the bound is refused with a clear error
// after the lines before it.
TEST_F(NetObjectTest, ALineStreamLinePastTheBoundIsRefused) {
  value net = create();
  Handlers h;
  value o = h.options({{"type", sym("get")},
                       {"url", service_->url("/lines?count=3&width=0&long_line=5000000")},
                       {"header", value::make_map({{"Content-Type", "application/qmr_v3"}})},
                       {"output", sym("stream")}});
  value id = call(net, "request", {o});
  EXPECT_EQ(call(net, "readLine", {id}), value("line-0-\n"));
  EXPECT_EQ(call(net, "readLine", {id}), value("line-1-\n"));
  EXPECT_EQ(call(net, "readLine", {id}), value("line-2-\n"));
  value refused = call(net, "readLine", {id});
  EXPECT_TRUE(refused.is_error_string());
  EXPECT_EQ(refused.str(), "line stream: a line longer than 4194304 bytes");
}
