/*
 * Implements the script-visible probe object: a factory registered under "QmProbe_create", a
 * passport that binds six script method names to members, and the methods themselves. fireEvents
 * and mark share raised_ and arrived_ under mutex_. fireEvents sizes and fills the raise stamps,
 * mark fills the arrival stamps as handlers run, and latencies pairs the two afterwards.
 */
#include "ScriptProbe.h"

#include <algorithm>
#include <thread>

#include "runtime/AssetFactories.h"
#include "runtime/ScriptEvents.h"
#include "engine/main_thread.h"

using engine::value;

namespace {

// Fractional milliseconds become microseconds: 1.5 gives 1500 µs. A non-number or a value ≤ 0 does
// not sleep.
void sleepMs(const value& ms) {
  if (ms.is_number() && ms.get_double() > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(int64_t(ms.get_double() * 1000)));
}

}  // namespace

// The test objects of the test build of the extension (see its entry).
void addTestScriptObjects(AssetFactories& factories) {
  factories.add("QmProbe_create", 0, &ScriptProbe::create);
}

value ScriptProbe::create(const value*) { return value::make_asset(new ScriptProbe()); }

// Built once on first use. It names the type "QmProbe" and lists the methods callable from
// scripts.
const engine::om::passport_t& ScriptProbe::passport() {
  static const engine::om::passport_t p = engine::om::passport_builder<ScriptProbe>("QmProbe")
                                              .method("report", &ScriptProbe::report)
                                              .method("noop", &ScriptProbe::noop)
                                              .method("fireEvents", &ScriptProbe::fireEvents)
                                              .method("mark", &ScriptProbe::mark)
                                              .method("latencies", &ScriptProbe::latencies)
                                              .method("now", &ScriptProbe::now)
                                              .build();
  return p;
}

// "success" carries whether this call ran on the main thread, followed by the caller's requestId.
value ScriptProbe::report(value options) {
  sleepMs(options.get_item("delayMs"));
  runtime::raise(nullptr, options, "success", value(engine::main_thread::is_current()), options.get_item("requestId"));
  runtime::raise(nullptr, options, "complete", value(0), value(0));
  return value();
}

value ScriptProbe::noop() { return value(0); }

value ScriptProbe::fireEvents(value options) {
  int count = options.get_item("count").get_int(100);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both vectors are reset to count zero stamps before any event is raised, so mark(i) finds a
    // slot. A zero stamp means "not arrived".
    raised_.assign(size_t(count), Clock::time_point());
    arrived_.assign(size_t(count), Clock::time_point());
  }
  for (int i = 0; i < count; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The stamp is taken before the raise, so the measured latency includes delivery to the
      // handler.
      raised_[size_t(i)] = Clock::now();
    }
    runtime::raise(nullptr, options, "progress", double(i), double(count));
    sleepMs(options.get_item("gapMs"));
  }
  runtime::raise(nullptr, options, "complete", value(count), value(0));
  return value();
}

// The time is read before locking, so waiting for the lock is not counted. An index that is not a
// number or is out of range is ignored.
value ScriptProbe::mark(value i) {
  auto now = Clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  if (i.is_number() && i.get_double() >= 0 && size_t(i.get_double()) < arrived_.size())
    arrived_[size_t(i.get_double())] = now;
  return value();
}

value ScriptProbe::now() {
  return value(std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count());
}

// Only events with an arrival stamp count, and their latencies are sorted. at(q) takes the element
// at floor(q × n), capped at n − 1. With n = 100, the median is element 50 and p99 is element 99,
// the maximum. With none, every figure is 0.
value ScriptProbe::latencies() {
  std::vector<double> ms;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < raised_.size(); ++i)
      if (arrived_[i] != Clock::time_point())
        ms.push_back(std::chrono::duration<double, std::milli>(arrived_[i] - raised_[i]).count());
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&ms](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
  value out = value::make_map();
  out.set_item("count", int(ms.size()));
  out.set_item("medianMs", at(0.5));
  out.set_item("p99Ms", at(0.99));
  out.set_item("maxMs", ms.empty() ? 0.0 : ms.back());
  return out;
}
