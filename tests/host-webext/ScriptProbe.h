// A native object for tests and benchmarks of the script services in the
// real client: created with view.QmProbe_create(), only in the test build of
// the web-process extension.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "runtime/AssetFactories.h"
#include "engine/asset.h"

class ScriptProbe : public engine::om::asset<ScriptProbe> {
 public:
  // "QmProbe_create"().
  static engine::value create(const engine::value* argv);
  static const engine::om::passport_t& passport();

  // For "threadTask": waits options.delayMs, then raises "success"(whether
  // it ran on the script thread, options.requestId) and "complete"(0, 0).
  engine::value report(engine::value options);
  // The cheapest native call there is.
  engine::value noop();
  // For "threadTask": raises options.count "progress"(i, count) events,
  // options.gapMs apart, stamping each; then "complete".
  engine::value fireEvents(engine::value options);
  // Called by the "progress" handler: stamps the arrival of event i.
  engine::value mark(engine::value i);
  // Milliseconds of a steady clock, finer than the page's performance.now().
  engine::value now();
  // Raise-to-handler latencies of the marked events: {count, medianMs,
  // p99Ms, maxMs}.
  engine::value latencies();

 private:
  using Clock = std::chrono::steady_clock;
  std::mutex mutex_;
  std::vector<Clock::time_point> raised_;
  std::vector<Clock::time_point> arrived_;
};

// Adds QmProbe_create to the factories (called by the extension's entry).
void addTestScriptObjects(AssetFactories& factories);
