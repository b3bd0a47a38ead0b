#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/AssetFactories.h"
#include "runtime/ScriptEvents.h"
#include "TestScriptThread.h"
#include "runtime/RequestRegistry.h"
#include "runtime/WindowScriptServices.h"
#include "engine/asset.h"
#include "engine/main_thread.h"

using engine::value;
namespace fs = std::filesystem;

namespace {

// A native object with one method, "request"(options), as the script
// objects have: it reports through runtime::raise from the worker it runs on.
class Probe : public engine::om::asset<Probe> {
 public:
  // The three names built here are the methods a threadTask call can reach on a Probe; any other
  // name, such as noSuchMethod in a later test, runs no method.
  static const engine::om::passport_t& passport() {
    static const engine::om::passport_t p =
        engine::om::passport_builder<Probe>("Probe")
            .method("request", &Probe::request)
            .method("fail", &Probe::fail)
            .method("failAsValue", &Probe::failAsValue)
            .build();
    return p;
  }
  // Throwing and returning an error value are two ways to fail; both must reach the page as error
  // and then complete.
  value fail(value) { throw engine::script_error("no such lesson"); }
  value failAsValue(value) { return value::error("bad data"); }
  // Reached on a worker through threadTask: records the requestId it was given and whether it ran
  // on the script thread, may then block on the test's gates, and finally raises success with no
  // life.
  value request(value options) {
    {
      // Locked because the worker writes these fields while the test thread reads them after
      // draining.
      std::lock_guard<std::mutex> lock(mutex);
      seenIds.push_back(options.get_item("requestId"));
      ranOnScriptThread = ranOnScriptThread || engine::main_thread::is_current();
    }
    // entered tells the test the task has started, and gate keeps it running until the test opens
    // it, as the shutdown test needs.
    if (entered) entered->open();
    if (gate) gate->wait();
    runtime::raise(nullptr, options, "success", value("done"), value(0));
    return value();
  }
  std::mutex mutex;
  std::vector<value> seenIds;
  bool ranOnScriptThread = false;
  Gate* entered = nullptr;
  Gate* gate = nullptr;
};

// The JavaScript object an options map came from; script thread only.
class ScriptObject : public engine::object_origin {
 public:
  std::map<std::string, value> members;
  bool writtenOffThread = false;
  // Reads are not checked here; only a write made off the script thread is flagged, since
  // threadTask must set requestId on this object from the script thread.
  value get_property(const std::string& key) override { return members[key]; }
  void set_property(const std::string& key, const value& v) override {
    if (!engine::main_thread::is_current()) writtenOffThread = true;
    members[key] = v;
  }
};

// One service instance with one worker, a clock fixed at 5000 and a fixed home folder; window
// requests are appended to requests and params under mutex because threadTask can issue them from
// a worker.
struct Services {
  std::vector<std::string> requests;
  std::vector<value> params;
  std::mutex mutex;
  uint64_t clock = 5000;
  WindowScriptServices services{makeOptions()};

  // One worker by default, so tasks run one after another and drainWorker can wait for all of them
  // by queueing one empty task behind them.
  WindowScriptServices::Options makeOptions(int workers = 1) {
    WindowScriptServices::Options o;
    o.workers = workers;
    o.windowRequest = [this](const std::string& r, const value& p) {
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(r);
      params.push_back(p);
    };
    o.clock = [this] { return clock; };
    o.home = [] { return std::string("/opt/quillmar"); };
    return o;
  }

  // Returns whether the name and argument count matched an entry; the test below shows result is
  // left untouched when they did not.
  bool call(const std::string& name, std::vector<value> args, value& result) {
    return services.onScriptCall(name, args.data(), args.size(), result);
  }
  value call(const std::string& name, std::vector<value> args = {}) {
    value result;
    // This form expects the call to be accepted and fails the test otherwise.
    EXPECT_TRUE(call(name, std::move(args), result)) << name;
    return result;
  }
  // Everything enqueued so far on the single worker has run.
  void drainWorker() { services.pool().enqueue([] {}).get(); }
};

// A script function that does nothing, for timers whose firings are not counted.
value noop() {
  return value::make_function([](const engine::value_array&) { return value(); });
}

TEST(WindowFunctions, NamesAndArgumentCountsMustMatchExactly) {
  Services s;
  value fn = noop();
  struct Case {
    const char* name;
    std::vector<value> args;
  };
  // Each case is a near miss: wrong argument count, wrong case, a trailing space, or a name that
  // is unknown or not built; all are rejected, result is left alone, and no window request is
  // sent.
  for (const Case& c : std::vector<Case>{{"minimize", {1}},
                                         {"Minimize", {}},
                                         {"maximize ", {}},
                                         {"addTimer", {fn, 10}},
                                         {"addTimer", {fn, 10, false, 1}},
                                         {"threadTask", {value("minimize")}},
                                         {"threadTask", {1, 2, 3, 4}},
                                         {"closeScheduler", {true}},
                                         {"Grpc_create", {value::make_map()}},
                                         {"noSuchFunction", {}}}) {
    value result("untouched");
    EXPECT_FALSE(s.call(c.name, c.args, result)) << c.name << " with " << c.args.size();
    EXPECT_EQ(result, value("untouched"));
  }
  EXPECT_TRUE(s.requests.empty());
}

TEST(WindowFunctions, WindowRequestsAndGlobalConfig) {
  Services s;
  // Window functions answer 0 and pass their name on to windowRequest.
  EXPECT_EQ(s.call("minimize"), value(0));
  EXPECT_EQ(s.call("maximize"), value(0));
  EXPECT_EQ(s.requests, (std::vector<std::string>{"minimize", "maximize"}));

  // The page's window functions carry their parameters to the window.
  EXPECT_EQ(s.call("fullscreen", {value(true)}), value(0));
  EXPECT_EQ(s.call("transparent", {value(0)}), value(0));
  // 20.7 arrives as y = 20, as checked below; a coordinate that is not a number instead returns an
  // error string and sends nothing.
  EXPECT_EQ(s.call("move", {value(10), value(20.7)}), value(0));
  EXPECT_EQ(s.call("close"), value(0));
  EXPECT_TRUE(s.call("move", {value("x"), value(1)}).is_error_string());
  EXPECT_EQ(s.requests, (std::vector<std::string>{"minimize", "maximize", "fullscreen", "transparent", "move", "close"}));
  EXPECT_EQ(s.params[2].get_item("on"), value(true));
  // transparent(0) arrives as on = false: a number is turned into a boolean.
  EXPECT_EQ(s.params[3].get_item("on"), value(false));
  EXPECT_EQ(s.params[4].get_item("x"), value(10));
  EXPECT_EQ(s.params[4].get_item("y"), value(20));
  // With a size too: the place, then the size.
  EXPECT_EQ(s.call("move", {value(1), value(2), value(600), value(640)}), value(0));
  // A bad size rejects the whole call: requests went from 6 to 8 for the good call and stays at 8
  // here.
  EXPECT_TRUE(s.call("move", {value(1), value(2), value("x"), value(640)}).is_error_string());
  ASSERT_EQ(s.requests.size(), 8u);
  EXPECT_EQ(s.requests[6], "move");
  EXPECT_EQ(s.requests[7], "resize");
  EXPECT_EQ(s.params[7].get_item("width"), value(600));
  EXPECT_EQ(s.params[7].get_item("height"), value(640));

  // A trailing slash is appended to what the home callback returns.
  EXPECT_EQ(s.call("home"), value("/opt/quillmar/"));

  value config = s.call("globalConfig");
  ASSERT_TRUE(config.is_map());
  EXPECT_EQ(config.length(), 1u);
  // The only config entry is a symbol value, not a plain string.
  EXPECT_TRUE(config.get_item("FilePrefix").is_symbol());
  EXPECT_EQ(config.get_item("FilePrefix").str(), "this://app/");
}

TEST(WindowFunctions, FunctionNamesListTheTableAndRegisteredFactoriesOnly) {
  // A factory registered as Probe_create with one argument becomes a callable name; its function
  // gets the argument array.
  AssetFactories::instance().add("Probe_create", 1, [](const value* argv) {
    auto* p = new Probe();
    EXPECT_TRUE(argv[0].is_map());
    return value::make_asset(p);
  });
  Services s;
  auto names = s.services.functionNames();
  for (const char* n : {"minimize", "maximize", "desktopDir", "globalConfig", "addTimer", "removeTimer",
                        "removeAllTimer", "threadTask", "fileModifyDateTime", "closeScheduler", "Probe_create"})
    EXPECT_EQ(std::count(names.begin(), names.end(), n), 1) << n;
  EXPECT_EQ(std::count(names.begin(), names.end(), "Grpc_create"), 0);  // not built: no stub

  value created = s.call("Probe_create", {value::make_map()});
  ASSERT_TRUE(created.is_asset());
  EXPECT_EQ(created.get_asset()->get_passport()->name, "Probe");
  value result;
  // Without its one argument the count does not match, so the call is rejected.
  EXPECT_FALSE(s.call("Probe_create", {}, result));
}

class DesktopDirTest : public ::testing::Test {
 protected:
  // Points HOME at a new temporary tree and clears both XDG variables, keeping the old values so
  // TearDown can restore them for the tests that follow.
  void SetUp() override {
    root = fs::temp_directory_path() / ("qm-desktop-" + std::to_string(getpid()));
    fs::create_directories(root / "home" / ".config");
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR"}) {
      const char* v = std::getenv(var);
      // nullopt marks a variable that was unset, so TearDown unsets it instead of setting it to an
      // empty text.
      saved[var] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    setenv("HOME", (root / "home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DESKTOP_DIR");
  }
  void TearDown() override {
    for (auto& [var, v] : saved)
      if (v)
        setenv(var.c_str(), v->c_str(), 1);
      else
        unsetenv(var.c_str());
    fs::remove_all(root);
  }
  // Replaces user-dirs.dirs in configDir; the temporary stream closes at the end of the statement,
  // so the file is complete before the next lookup.
  void writeUserDirs(const fs::path& configDir, const std::string& text) {
    fs::create_directories(configDir);
    std::ofstream(configDir / "user-dirs.dirs") << text;
  }
  fs::path root;
  std::map<std::string, std::optional<std::string>> saved;
};

TEST_F(DesktopDirTest, FollowsUserDirsFileThenEnvironmentThenHome) {
  Services s;
  std::string home = (root / "home").string();
  // With no file and no variable, the answer is HOME followed by /Desktop.
  EXPECT_EQ(s.call("desktopDir"), value(home + "/Desktop"));
  EXPECT_FALSE(fs::exists(home + "/Desktop"));  // not created

  setenv("XDG_DESKTOP_DIR", "/from/env", 1);
  // The environment variable takes precedence over the HOME default.
  EXPECT_EQ(s.call("desktopDir"), value("/from/env"));

  writeUserDirs(root / "home" / ".config",
                "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  // A user-dirs.dirs under HOME/.config takes precedence over the variable; $HOME in it is
  // expanded and other keys are ignored.
  EXPECT_EQ(s.call("desktopDir"), value(home + "/Schreibtisch"));

  writeUserDirs(root / "cfg", "XDG_DESKTOP_DIR=\"/srv/desk top\"\n");
  setenv("XDG_CONFIG_HOME", (root / "cfg").c_str(), 1);
  // XDG_CONFIG_HOME moves where the file is read from, and the quoted path keeps its space.
  EXPECT_EQ(s.call("desktopDir"), value("/srv/desk top"));

  // A value the file may not hold is not used.
  writeUserDirs(root / "cfg", "XDG_DESKTOP_DIR=\"relative/desk\"\n");
  // A relative path in the file is not used, so the lookup falls back to the variable.
  EXPECT_EQ(s.call("desktopDir"), value("/from/env"));
}

TEST(WindowFunctions, AddTimerChecksArgumentsAndRepeatFlag) {
  Services s;
  value fn = noop();
  // A callback that is not a function, a string interval or a fractional interval each give -1 and
  // add no timer.
  EXPECT_EQ(s.call("addTimer", {value("not a function"), 10, false}), value(-1));
  EXPECT_EQ(s.call("addTimer", {fn, value("1000"), false}), value(-1));
  EXPECT_EQ(s.call("addTimer", {fn, 10.5, false}), value(-1));
  EXPECT_EQ(s.services.timers().size(), 0u);

  struct Case {
    value once;
    bool repeats;
  };
  // Only boolean false and integer 0 give a repeating timer; every other value here, 0.0,
  // undefined and a string included, gives a timer that fires once.
  for (const Case& c : {Case{false, true}, Case{0, true}, Case{true, false}, Case{1, false}, Case{-3, false},
                        Case{value("no"), false}, Case{value(), false}, Case{0.0, false}}) {
    int fired = 0;
    value counter = value::make_function([&fired](const engine::value_array&) {
      ++fired;
      return value();
    });
    // Cleared between cases so that only this case's timer is ticked.
    s.services.timers().clear();
    value id = s.call("addTimer", {counter, 100, c.once});
    ASSERT_TRUE(id.is_int());
    // Three ticks 100 ms apart from the fixed clock of 5000 (5100, 5200, 5300): a repeating 100 ms
    // timer fires at each, a single-shot one only at the first.
    for (int i = 1; i <= 3; ++i) s.services.timers().tick(s.clock + 100 * uint64_t(i));
    EXPECT_EQ(fired, c.repeats ? 3 : 1) << "once = " << c.once.to_string() << " (" << c.once.kind_name() << ")";
  }
}

TEST(WindowFunctions, TimerIdsCountUpAndRemoveWorksFromTheCallback) {
  Services s;
  value first = s.call("addTimer", {noop(), 10, true});
  value second = s.call("addTimer", {noop(), 10, true});
  // Timer ids count up by one per added timer.
  EXPECT_EQ(second.get_int(), first.get_int() + 1);
  EXPECT_EQ(s.call("removeAllTimer"), value(0));
  // removeAllTimer does not reset the counter, so the third id is the first plus 2.
  EXPECT_EQ(s.call("addTimer", {noop(), 10, true}).get_int(), first.get_int() + 2);  // across removeAllTimer
  // A string id and an unknown id both return false.
  EXPECT_EQ(s.call("removeTimer", {value("7")}), value(false));
  EXPECT_EQ(s.call("removeTimer", {123456}), value(false));

  int fired = 0;
  value removed;
  value id;
  value self = value::make_function([&](const engine::value_array&) {
    ++fired;
    // Removing its own timer from inside the callback returns true.
    removed = s.call("removeTimer", {id});
    return value();
  });
  // Added as repeating, yet after five ticks it has fired only once, because the callback removed
  // it.
  id = s.call("addTimer", {self, 10, false /* repeat */});
  for (int i = 1; i <= 5; ++i) s.services.timers().tick(s.clock + 10 * uint64_t(i));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(removed, value(true));
}

TEST(WindowFunctions, FileModifyDateTimeInSecondsOrZero) {
  Services s;
  fs::path file = fs::temp_directory_path() / ("qm-mtime-" + std::to_string(getpid()));
  std::ofstream(file) << "x";
  // utimensat sets the modify time to 1600000123.5 seconds; the call returns whole seconds as a
  // float, so the half second is dropped.
  timespec times[2] = {{1600000000, 0}, {1600000123, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  value t = s.call("fileModifyDateTime", {value(file.string())});
  EXPECT_TRUE(t.is_float());
  EXPECT_EQ(t.get_double(), 1600000123.0);
  fs::remove(file);
  // A file that does not exist gives 0.0, not an error.
  value missing = s.call("fileModifyDateTime", {value(file.string())});
  EXPECT_TRUE(missing.is_float());
  EXPECT_EQ(missing.get_double(), 0.0);
}

TEST(WindowFunctions, FileModifyDateTimeOfAPathWithANulIsZero) {
  Services s;
  fs::path file = fs::temp_directory_path() / ("qm-mtime-nul-" + std::to_string(getpid()));
  std::ofstream(file) << "x";
  ASSERT_GT(s.call("fileModifyDateTime", {value(file.string())}).get_double(), 0.0);
  // Cut at the NUL the text would name the existing file.
  for (const std::string& tail : {std::string("\0x", 2), std::string("\0", 1), std::string("\0/../x", 6)}) {
    // Each path with an embedded NUL gives 0.0, even though the part before the NUL names an
    // existing file.
    value t = s.call("fileModifyDateTime", {value(file.string() + tail)});
    EXPECT_TRUE(t.is_float());
    EXPECT_EQ(t.get_double(), 0.0) << tail.size();
  }
  fs::remove(file);
}

TEST(WindowFunctions, ThreadTaskByNameRunsTheWindowFunctionOnAWorker) {
  Services s;
  // threadTask with a window function name prints one line per task on stdout, 1 when the name is
  // found and 0 when it is not.
  testing::internal::CaptureStdout();
  value id1 = s.call("threadTask", {value("minimize"), value("ignored")});
  value id2 = s.call("threadTask", {value("noSuchFunction"), value()});
  s.drainWorker();
  std::string out = testing::internal::GetCapturedStdout();
  // The lines come in task order because the single worker runs tasks one after another.
  EXPECT_EQ(out, "1\n0\n");
  // Task ids come from one sequence, so consecutive calls differ by one.
  EXPECT_EQ(id2.get_int(), id1.get_int() + 1);
  std::lock_guard<std::mutex> lock(s.mutex);
  EXPECT_EQ(s.requests, std::vector<std::string>{"minimize"});
}

TEST(WindowFunctions, ThreadTaskByNamePrintsWholeLinesFromManyWorkers) {
  WindowScriptServices::Options o;
  o.workers = 8;
  WindowScriptServices services(o);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 200; ++i) {
    // Odd i names a real function and even i an unknown one, so 100 ones and 100 zeros are
    // expected.
    value args[] = {value(i % 2 ? "globalConfig" : "noSuchFunction"), value()};
    value id;
    ASSERT_TRUE(services.onScriptCall("threadTask", args, 2, id));
  }
  // Once every worker sits in one of these, all earlier tasks have ended.
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  std::vector<std::future<void>> barrier;
  for (int i = 0; i < 8; ++i)
    barrier.push_back(services.pool().enqueue([&] {
      std::unique_lock<std::mutex> lock(m);
      ++inside;
      cv.notify_all();
      cv.wait(lock, [&] { return inside == 8; });
    }));
  for (auto& f : barrier) f.get();
  std::string out = testing::internal::GetCapturedStdout();
  int ones = 0, zeros = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Any other line means output from two workers was mixed within one line.
    ASSERT_TRUE(line == "1" || line == "0") << "torn line: " << line;
    (line == "1" ? ones : zeros)++;
  }
  EXPECT_EQ(ones, zeros);
}

TEST(WindowFunctions, ThreadTaskOnAnAssetWritesRequestIdAndReportsOnTheScriptThread) {
  ScriptThreadScope script;
  Services s;
  engine::asset_ref probeRef(new Probe());
  // probeRef keeps the object alive; the raw pointer is used to read what the worker recorded.
  auto* probe = static_cast<Probe*>(probeRef.get());
  value object = value::make_asset(probeRef);

  std::vector<value> ids, options;
  std::vector<std::shared_ptr<ScriptObject>> origins;
  std::atomic<int> successes{0};
  std::atomic<bool> successOffThread{false};
  // threadTask is called on the script thread so that it can write requestId into each options map
  // and its origin object there.
  script->run([&] {
    for (int i = 0; i < 3; ++i) {
      auto origin = std::make_shared<ScriptObject>();
      value opts = value::make_map();
      opts.set_item("success", value::make_function([&](const engine::value_array& args) {
                      if (!engine::main_thread::is_current()) successOffThread = true;
                      EXPECT_EQ(args.at(0), value("done"));
                      successes.fetch_add(1);
                      return value();
                    }));
      opts.set_origin(origin);
      ids.push_back(s.call("threadTask", {object, value("request"), opts}));
      options.push_back(opts);
      origins.push_back(origin);
    }
    return 0;
  });
  // Draining the worker first makes all three requests run and queue their success; the flush then
  // delivers them.
  s.drainWorker();
  script->flush();

  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(ids[i].is_int());
    EXPECT_EQ(options[i].get_item("requestId"), ids[i]);
    // requestId is also written to the origin object, the page's own object, and only from the
    // script thread.
    EXPECT_EQ(origins[i]->members["requestId"], ids[i]);  // the caller's own object
    EXPECT_FALSE(origins[i]->writtenOffThread);
    if (i > 0) EXPECT_EQ(ids[i].get_int(), ids[i - 1].get_int() + 1);
  }
  // threadTask ids come from the process-wide RequestRegistry, so the next id there follows the
  // last task's.
  EXPECT_EQ(RequestRegistry::instance().nextId(), ids[2].get_int() + 1);  // one shared sequence
  {
    std::lock_guard<std::mutex> lock(probe->mutex);
    EXPECT_EQ(probe->seenIds, ids);
    // The method ran on the worker, never on the script thread.
    EXPECT_FALSE(probe->ranOnScriptThread);
  }
  EXPECT_EQ(successes.load(), 3);
  EXPECT_FALSE(successOffThread.load());

  // Unknown method: an id and nothing else.
  value quiet = value::make_map();
  value id = script->run([&] { return s.call("threadTask", {object, value("noSuchMethod"), quiet}); });
  s.drainWorker();
  // For an unknown method requestId is still written, but no method runs.
  EXPECT_EQ(quiet.get_item("requestId"), id);
  EXPECT_EQ(probe->seenIds.size(), 3u);
}

// A task's failure is the page's "error", then "complete", as for any
// failed work: callers wait for "complete".
TEST(WindowFunctions, ThreadTaskMethodThatFailsRaisesErrorThenComplete) {
  ScriptThreadScope script;
  Services s;
  value object = value::make_asset(engine::asset_ref(new Probe()));
  // Both ways to fail, a thrown script error and a returned error value, must give the same
  // events.
  for (const auto& [method, text] : {std::pair<const char*, const char*>{"fail", "no such lesson"},
                                     {"failAsValue", "bad data"}}) {
    std::mutex mutex;
    std::vector<std::string> events;
    bool offThread = false;
    auto record = [&](const char* name) {
      return value::make_function([&, name](const engine::value_array& args) {
        std::lock_guard<std::mutex> lock(mutex);
        offThread = offThread || !engine::main_thread::is_current();
        events.push_back(std::string(name) + "(" + args.at(0).to_string() + ", " + args.at(1).to_string() + ")");
        return value();
      });
    };
    value options = value::make_map();
    options.set_item("success", record("success"));
    options.set_item("error", record("error"));
    options.set_item("complete", record("complete"));
    script->run([&] { return s.call("threadTask", {object, value(method), options}); });
    s.drainWorker();
    script->flush();
    std::lock_guard<std::mutex> lock(mutex);
    // error gets the failure text and -1, complete gets null and -1, and nothing else runs,
    // success included.
    EXPECT_EQ(events, (std::vector<std::string>{std::string("error(") + text + ", -1)", "complete(null, -1)"}))
        << method;
    EXPECT_FALSE(offThread);
  }
}

TEST(WindowFunctions, ThreadTaskRejectsWhatIsNotANativeObject) {
  Services s;
  // A string, a map or undefined as the target throws a script error before any requestId is
  // written.
  for (value notAsset : {value("Probe"), value::make_map(), value()}) {
    value options = value::make_map();
    try {
      s.call("threadTask", {notAsset, value("request"), options});
      ADD_FAILURE() << "no error for " << notAsset.kind_name();
    } catch (const engine::script_error& e) {
      EXPECT_STREQ(e.what(), "instance is not asset.");
    }
    EXPECT_FALSE(options.has_item("requestId"));
  }
}

TEST(WindowFunctions, TimersFireOnTheScriptThreadAndStopWithTheServices) {
  ScriptThreadScope script;
  std::atomic<int> fired{0};
  std::atomic<bool> offThread{false};
  {
    WindowScriptServices::Options o;
    // The services use the script thread's context, so their timers fire on the script thread.
    o.context = script->context();
    WindowScriptServices services(o);
    services.onCreated();
    value fn = value::make_function([&](const engine::value_array&) {
      if (!engine::main_thread::is_current()) offThread = true;
      fired.fetch_add(1);
      return value();
    });
    // fn, interval 2, false: a repeating timer under the addTimer rule tested above.
    value args[] = {fn, 2, false};
    value id;
    script->run([&] { return services.onScriptCall("addTimer", args, 3, id); });
    while (fired.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Leaving the block destroyed the services; after the flush the count must stay the same for 20
  // ms, which shows the timer stopped with them.
  script->flush();
  int after = fired.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  script->flush();
  EXPECT_EQ(fired.load(), after);
  EXPECT_FALSE(offThread.load());
}

TEST(WindowFunctions, ShutdownDoesNotHangOnARunningTask) {
  Gate entered, release;
  engine::asset_ref probeRef(new Probe());
  auto* probe = static_cast<Probe*>(probeRef.get());
  probe->entered = &entered;
  probe->gate = &release;
  {
    WindowScriptServices::Options o;
    // exitWait limits how long shutdown waits for running tasks; with the task held on release,
    // shutdown must return well within 5 s.
    o.exitWait = std::chrono::milliseconds(50);
    WindowScriptServices services(o);
    services.onCreated();
    value args[] = {value::make_asset(probeRef), value("request"), value::make_map()};
    value id;
    ASSERT_TRUE(services.onScriptCall("threadTask", args, 3, id));
    entered.wait();  // the task is running
    auto begin = std::chrono::steady_clock::now();
    services.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  }
  // The task is let go, not stopped, so it still holds a reference to the object.
  EXPECT_GT(probeRef->ref_count(), 1);  // still held by the running task
  release.open();
  // The let-go task finishes on its own and drops its copy of the object.
  for (int i = 0; i < 5000 && probeRef->ref_count() > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Up to about 5 s is allowed for the released task to finish and drop its reference, leaving
  // only probeRef's.
  EXPECT_EQ(probeRef->ref_count(), 1);
}

// Last: closing is for the rest of the process.
TEST(WindowFunctions, CloseSchedulerSilencesResultEvents) {
  Services s;
  // closeScheduler returns true and closes the road for the rest of the process.
  EXPECT_EQ(s.call("closeScheduler"), value(true));
  EXPECT_TRUE(runtime::roadClosed());
  int called = 0;
  value options = value::make_map();
  options.set_item("success", value::make_function([&](const engine::value_array&) {
                     ++called;
                     return value();
                   }));
  // Once the road is closed, raise returns false and the handler is not called.
  EXPECT_FALSE(runtime::raise(nullptr, options, "success", value(), value()));
  EXPECT_EQ(called, 0);
}

}  // namespace

// Files for pages: what cannot be used answers null or false; a path that
// is not a text is a script error.
TEST(WindowFunctions, FileFunctions) {
  Services s;
  // A folder named after the process id, removed first so that files left over from an earlier run
  // cannot change the results.
  const fs::path dir = fs::temp_directory_path() / ("qm-files-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "a.bin").string();

  // The bytes 0, 1 and 255 come back exactly, and a string is written as its bytes.
  EXPECT_EQ(s.call("fileWrite", {value(file), value::make_bytes(std::vector<uint8_t>{0, 1, 255})}), value(true));
  value bytes = s.call("fileRead", {value(file)});
  ASSERT_TRUE(bytes.is_bytes());
  EXPECT_EQ(bytes.bytes(), (std::vector<uint8_t>{0, 1, 255}));
  EXPECT_EQ(s.call("fileWrite", {value(file), value("text")}), value(true));
  EXPECT_EQ(s.call("fileRead", {value(file)}).bytes(), (std::vector<uint8_t>{'t', 'e', 'x', 't'}));
  EXPECT_EQ(s.call("fileCopy", {value(file), value((dir / "b.bin").string())}), value(true));
  EXPECT_EQ(s.call("fileExists", {value((dir / "b.bin").string())}), value(true));
  EXPECT_EQ(s.call("fileMakeDir", {value((dir / "sub").string())}), value(true));
  // Making a folder that already exists returns false.
  EXPECT_EQ(s.call("fileMakeDir", {value((dir / "sub").string())}), value(false));  // exists
  EXPECT_EQ(s.call("fileUnlink", {value((dir / "b.bin").string())}), value(true));

  // The part before the NUL names the real file, yet every function below refuses this path.
  const std::string withNul = file + std::string(1, '\0') + "x";
  EXPECT_TRUE(s.call("fileRead", {value(withNul)}).is_null());
  // fileRead also gives null for a folder and for a missing file.
  EXPECT_TRUE(s.call("fileRead", {value(dir.string())}).is_null());  // a folder
  EXPECT_TRUE(s.call("fileRead", {value((dir / "missing").string())}).is_null());
  for (const char* name : {"fileExists", "fileMakeDir", "fileRemoveDir", "fileUnlink"}) {
    EXPECT_EQ(s.call(name, {value(withNul)}), value(false)) << name;
    EXPECT_EQ(s.call(name, {value("")}), value(false)) << name;
    value result;
    // A path that is not a string throws a script error out of onScriptCall instead of returning
    // false.
    EXPECT_THROW(s.call(name, {value(5)}, result), engine::script_error) << name;
  }
  value result;
  // Writing a map throws, and writing to a path with a NUL returns false; the check below shows
  // the file still holds its four bytes of text.
  EXPECT_THROW(s.call("fileWrite", {value(file), value::make_map()}, result), engine::script_error);
  EXPECT_EQ(s.call("fileWrite", {value(withNul), value("x")}), value(false));
  EXPECT_EQ(s.call("fileRead", {value(file)}).bytes().size(), 4u);  // untouched by the refusals

  // fileRemoveDir removes the folder together with what is left in it, a.bin and sub.
  EXPECT_EQ(s.call("fileRemoveDir", {value(dir.string())}), value(true));
  EXPECT_FALSE(fs::exists(dir));
}
