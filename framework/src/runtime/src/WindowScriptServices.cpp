/*
 * Answers a page's script calls by name and argument count, trying the built-in table, then the
 * options' extra functions, then AssetFactories. Window actions become requests handed to a
 * callback, timers live in a TimerQueue dispatched from a GLib context, and thread tasks run on a
 * worker pool. onCreated must come before any timer fires, and shutdown tears things down in a set
 * order exactly once.
 */
#include "runtime/WindowScriptServices.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>

#include "DesktopDir.h"
#include "runtime/AssetFactories.h"
#include "runtime/ScriptEvents.h"
#include "runtime/ScriptEvents.h"
#include "runtime/ScriptPath.h"
#include "runtime/RequestRegistry.h"
#include "engine/asset.h"
#include "engine/main_thread.h"

using engine::value;

// One callable entry: the script name, the exact argument count it answers to, and the member that
// runs it.
struct WindowScriptServices::Row {
  const char* name;
  size_t argc;
  value (WindowScriptServices::*run)(const value* argv);
};

// Rows sharing a name sit next to each other (move, threadTask), which lets functionNames list
// each name once by comparing with the last name only.
const std::vector<WindowScriptServices::Row>& WindowScriptServices::table() {
  static const std::vector<Row> rows = {
      {"minimize", 0, &WindowScriptServices::minimize},
      {"maximize", 0, &WindowScriptServices::maximize},
      {"close", 0, &WindowScriptServices::close},
      {"fullscreen", 1, &WindowScriptServices::fullscreen},
      {"move", 2, &WindowScriptServices::move},
      {"move", 4, &WindowScriptServices::moveAndResize},
      {"transparent", 1, &WindowScriptServices::transparent},
      {"home", 0, &WindowScriptServices::home},
      {"desktopDir", 0, &WindowScriptServices::desktopDir},
      {"globalConfig", 0, &WindowScriptServices::globalConfig},
      {"addTimer", 3, &WindowScriptServices::addTimer},
      {"removeTimer", 1, &WindowScriptServices::removeTimer},
      {"removeAllTimer", 0, &WindowScriptServices::removeAllTimer},
      {"threadTask", 2, &WindowScriptServices::threadTaskByName},
      {"threadTask", 3, &WindowScriptServices::threadTaskOnAsset},
      {"fileModifyDateTime", 1, &WindowScriptServices::fileModifyDateTime},
      {"closeScheduler", 0, &WindowScriptServices::closeScheduler},
      {"fileRead", 1, &WindowScriptServices::fileRead},
      {"fileWrite", 2, &WindowScriptServices::fileWrite},
      {"fileCopy", 2, &WindowScriptServices::fileCopy},
      {"fileExists", 1, &WindowScriptServices::fileExists},
      {"fileMakeDir", 1, &WindowScriptServices::fileMakeDir},
      {"fileRemoveDir", 1, &WindowScriptServices::fileRemoveDir},
      {"fileUnlink", 1, &WindowScriptServices::fileUnlink},
  };
  return rows;
}

// With no clock given, the queue gets systemNow itself, which TimerQueue recognises so that it can
// wake on a timerfd.
WindowScriptServices::WindowScriptServices(Options options)
    : options_(std::move(options)),
      pool_(std::make_unique<FixedThreadPool>(options_.workers)),
      timers_(std::make_unique<TimerQueue>(options_.clock ? options_.clock : TimerQueue::Clock(TimerQueue::systemNow))) {}

// After shutdown the timers and then the pool go with the members.
WindowScriptServices::~WindowScriptServices() { shutdown(); }

void WindowScriptServices::onCreated() {
  // Until this attach, timers can be added but nothing dispatches them.
  timers_->attach(options_.context ? options_.context : g_main_context_default());
}

void WindowScriptServices::shutdown() {
  // call_once lets the destructor and an explicit call share one teardown. The source is detached
  // before clearing so no dispatch runs meanwhile, pool shutdown makes later task pushes throw,
  // and stopWithin waits up to exitWait before letting busy workers go.
  std::call_once(shutdownOnce_, [this] {
    timers_->detach();
    pool_->shutdown();
    timers_->clear();
    // Tasks still running (a blocking request) must not hold the process at
    // exit: after exitWait they are let go.
    pool_->stopWithin(options_.exitWait);
  });
}

bool WindowScriptServices::offers(const Row& row) const {
  // An empty offered list offers every row; otherwise the exact name and count must be listed.
  // Extra functions and factories are not filtered.
  return options_.offered.empty() || std::find(options_.offered.begin(), options_.offered.end(),
                                               std::make_pair(std::string(row.name), row.argc)) != options_.offered.end();
}

std::vector<std::string> WindowScriptServices::functionNames() const {
  std::vector<std::string> names;
  for (const auto& row : table())
    if (offers(row) && (names.empty() || names.back() != row.name)) names.push_back(row.name);
  for (const auto& f : options_.extra)
    if (std::find(names.begin(), names.end(), f.name) == names.end()) names.push_back(f.name);
  for (auto& n : AssetFactories::instance().names())
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  return names;
}

// For the same name and count the table wins over extra, and extra over factories. A row that is
// not offered falls through to the later sources, and false means nothing answered.
bool WindowScriptServices::onScriptCall(const std::string& name, const value* argv, size_t argc, value& result) {
  for (const auto& row : table())
    if (name == row.name && argc == row.argc && offers(row)) {
      result = (this->*row.run)(argv);
      return true;
    }
  for (const auto& f : options_.extra)
    if (name == f.name && argc == f.argc) {
      result = f.run(*this, argv);
      return true;
    }
  if (auto create = AssetFactories::instance().find(name, argc)) {
    result = create(argv);
    return true;
  }
  return false;
}

void WindowScriptServices::windowRequest(const std::string& request, const value& params) {
  // Without a callback the request is silently dropped.
  if (options_.windowRequest) options_.windowRequest(request, params);
}

value WindowScriptServices::minimize(const value*) {
  windowRequest("minimize");
  return 0;
}

value WindowScriptServices::maximize(const value*) {
  windowRequest("maximize");
  return 0;
}

value WindowScriptServices::close(const value*) {
  windowRequest("close");
  return 0;
}

namespace {
// A bool stands as is and a number counts when nonzero; anything else, such as a text or null, is
// false. Example: 0.5 is true, "yes" is false.
bool truthy(const value& v) { return v.is_bool() ? v.get_bool() : v.is_number() && v.get_double() != 0; }
}  // namespace

value WindowScriptServices::fullscreen(const value* argv) {
  value params = value::make_map();
  params.set_item("on", value(truthy(argv[0])));
  windowRequest("fullscreen", params);
  return 0;
}

value WindowScriptServices::transparent(const value* argv) {
  value params = value::make_map();
  params.set_item("on", value(truthy(argv[0])));
  windowRequest("transparent", params);
  return 0;
}

value WindowScriptServices::move(const value* argv) {
  if (!argv[0].is_number() || !argv[1].is_number())
    return value::error("move takes two numbers");
  value params = value::make_map();
  // static_cast truncates toward zero: 10.9 becomes 10 and -3.7 becomes -3.
  params.set_item("x", value(static_cast<int>(argv[0].get_double())));
  params.set_item("y", value(static_cast<int>(argv[1].get_double())));
  windowRequest("move", params);
  return 0;
}

// move (x, y, width, height): the window's place and size at once.
value WindowScriptServices::moveAndResize(const value* argv) {
  // All four are checked before moving, so a bad width cannot leave the window moved but not
  // resized.
  for (int i = 0; i < 4; ++i)
    if (!argv[i].is_number()) return value::error("move takes two or four numbers");
  value place = move(argv);
  if (place.is_error_string()) return place;
  value size = value::make_map();
  size.set_item("width", value(static_cast<int>(argv[2].get_double())));
  size.set_item("height", value(static_cast<int>(argv[3].get_double())));
  windowRequest("resize", size);
  return 0;
}

// The program's home folder with a final "/": the data folders live under it.
value WindowScriptServices::home(const value*) {
  // Example: /opt/app becomes /opt/app/; a path already ending in / is left alone.
  std::string path = options_.home ? options_.home() : std::string();
  if (path.empty()) return value::error("home: the program's folder is unknown");
  if (path.back() != '/') path += '/';
  return value(path);
}

// Empty text when the home folder is unknown.
value WindowScriptServices::desktopDir(const value*) { return value(userDesktopDir()); }

value WindowScriptServices::globalConfig(const value*) {
  value config = value::make_map();
  config.set_item("FilePrefix", value::symbol("this://app/"));
  if (options_.testMode && options_.testMode()) config.set_item("testMode", value(true));
  return config;
}

value WindowScriptServices::addTimer(const value* argv) {
  const value& callback = argv[0];
  const value& interval = argv[1];
  const value& once = argv[2];
  // Answers -1 instead of an id when the callback is not a function or the interval not an
  // integer.
  if (!callback.is_function() || !interval.is_int()) return -1;
  // Only 0 or false repeats; any other third value, e.g. 1, true or undefined, fires once.
  // addTimer(f, 100, 0) runs f every 100 ms.
  bool repeat = (once.is_int() && once.get_int() == 0) || (once.is_bool() && !once.get_bool());
  Timer t = timers_->add(
      callback, [](const value& fn) { fn.call(); }, uint32_t(interval.get_int()), repeat);
  return t.id;
}

value WindowScriptServices::removeTimer(const value* argv) {
  // A non-integer id becomes -1, and the answer is whether any timer was removed.
  int id = argv[0].is_int() ? argv[0].get_int() : -1;
  return timers_->remove(id);
}

value WindowScriptServices::removeAllTimer(const value*) {
  timers_->clear();
  return 0;
}

value WindowScriptServices::threadTaskByName(const value* argv) {
  // The id is answered at once; the worker runs the named function with no arguments and prints
  // the outcome.
  int id = RequestRegistry::instance().nextId();
  value name = argv[0];
  pool_->enqueue([this, name] { callWindowFunction(name); });
  return id;
}

value WindowScriptServices::threadTaskOnAsset(const value* argv) {
  // A non-asset first argument is a script error thrown to the page.
  if (!argv[0].is_asset()) throw engine::script_error("instance is not asset.");
  int id = RequestRegistry::instance().nextId();
  value options = argv[2];
  options.set_item("requestId", id);
  // The caller's own object sees the id too.
  if (auto origin = options.origin()) {
    // Script object properties may be set on the script thread only, so from elsewhere the
    // assignment is posted there.
    engine::main_thread::run_or_post([origin, id] { origin->set_property("requestId", value(id)); });
  }
  value object = argv[0], method = argv[1];
  pool_->enqueue([object, method, options] { runAssetMethod(object, method, options); });
  return id;
}

void WindowScriptServices::callWindowFunction(const value& name) {
  value scratch;
  bool handled = false;
  try {
    // Runs on a worker thread, matching only zero-argument entries; an entry that throws still
    // counts as found.
    handled = onScriptCall(name.to_string(), nullptr, 0, scratch);
  } catch (...) {
    handled = true;  // an entry ran and failed
  }
  // Whole lines: several workers may print at once.
  static std::mutex outputMutex;
  std::lock_guard<std::mutex> lock(outputMutex);
  // 1 when an entry answered, 0 when none matched the name.
  std::cout << (handled ? "1\n" : "0\n") << std::flush;
}

void WindowScriptServices::runAssetMethod(const value& object, const value& method, const value& options) {
  engine::om::iasset* self = object.get_asset();
  // A missing asset, passport or method ends the task silently, with no event.
  if (!self) return;
  const engine::om::passport_t* passport = self->get_passport();
  if (!passport) return;
  const engine::om::method_def* m = passport->find_method(method.to_string());
  if (!m) return;
  // Exactly one argument, the options; a method declaring more gets the
  // rest as undefined.
  std::vector<value> args(size_t(m->argc));
  if (!args.empty()) args[0] = options;
  // Nobody waits for the task's answer: a method that fails (thrown, or as
  // its error value) reports to the page like any failed work, so a caller
  // waiting for "complete" is not left hanging.
  std::string failure;
  try {
    const value answer = m->invoke(self, args.data());
    if (!answer.is_error_string()) return;
    failure = answer.str();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "the task failed";
  }
  // With no life token, raise posts from this worker to the script thread; error carries the
  // message and complete follows it, both with -1.
  runtime::raise(nullptr, options, {{"error", value(failure), value(-1)}, {"complete", value::null(), value(-1)}});
}

value WindowScriptServices::fileModifyDateTime(const value* argv) {
  // Unlike the file functions, any value is taken through to_string without a type check.
  auto path = runtime::scriptPath(argv[0]);
  struct stat st {};
  // Seconds since the epoch; 0 when the path holds a NUL byte or stat fails.
  if (!path || ::stat(path->c_str(), &st) != 0) return 0.0;
  return double(st.st_mtime);
}

value WindowScriptServices::closeScheduler(const value*) {
  // Closes event delivery for the whole process: later raises answer false and posted batches that
  // have not yet run are dropped.
  runtime::closeRoad();
  return true;
}
