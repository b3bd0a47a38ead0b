#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TestScriptThread.h"
#include "runtime/TimerQueue.h"

using engine::value;

namespace {

// A queue on a clock the test moves, attached to a GLib main context that
// the test itself runs (as the script thread runs its own in the client).
struct ManualTimers {
  uint64_t clock = 1000;
  GMainContext* context = g_main_context_new();
  TimerQueue queue{[this] { return clock; }};
  std::vector<std::string> fired;

  ManualTimers() { queue.attach(context); }
  ~ManualTimers() {
    queue.detach();
    g_main_context_unref(context);
  }

  Timer add(const std::string& name, uint32_t interval, bool repeat) {
    return queue.addAction([this, name] { fired.push_back(name); }, interval, repeat);
  }
  // One iteration of the script thread's loop at the current clock.
  void pass() { g_main_context_iteration(context, FALSE); }
  std::vector<std::string> take() { return std::exchange(fired, {}); }
  // How long the loop would sleep now: -1 is until something else wakes it.
  int sleepMs() {
    gint priority = 0, timeout = 0;
    GPollFD fds[16];
    g_main_context_acquire(context);
    g_main_context_prepare(context, &priority);
    g_main_context_query(context, priority, &timeout, fds, 16);
    g_main_context_check(context, priority, fds, 0);
    g_main_context_release(context);
    return timeout;
  }
};

using Names = std::vector<std::string>;

// Must stay the first test of this program: timer ids start at 0 per process.
TEST(TimerQueue, IdsStartAtZeroAndContinueAcrossClear) {
  ManualTimers t;
  EXPECT_EQ(t.add("a", 10, false).id, 0);
  EXPECT_EQ(t.add("b", 10, true).id, 1);
  t.queue.clear();
  EXPECT_EQ(t.queue.size(), 0u);
  ManualTimers other;  // one counter for the whole process
  EXPECT_EQ(other.add("c", 10, false).id, 2);
  EXPECT_EQ(t.add("d", 10, false).id, 3);
}

TEST(TimerQueue, RepeatingTimerFiresEachIntervalWithoutCatchingUp) {
  ManualTimers t;
  Timer timer = t.add("r", 1000, true);
  EXPECT_EQ(timer.due, 2000u);
  EXPECT_TRUE(timer.repeat);
  t.clock = 1999;
  t.pass();
  EXPECT_EQ(t.take(), Names{});
  t.clock = 2000;
  t.pass();
  EXPECT_EQ(t.take(), Names{"r"});
  t.clock = 6500;  // the loop was held up for several intervals
  t.pass();
  EXPECT_EQ(t.take(), Names{"r"});
  t.clock = 7499;
  t.pass();
  EXPECT_EQ(t.take(), Names{});
  t.clock = 7500;  // next due counts from the late tick
  t.pass();
  EXPECT_EQ(t.take(), Names{"r"});
}

TEST(TimerQueue, OneShotTimersFireOnceEarliestFirst) {
  ManualTimers t;
  t.add("late", 30, false);
  t.add("zero", 0, false);
  t.add("early", 10, false);
  t.pass();
  EXPECT_EQ(t.take(), Names{"zero"});  // interval 0: the next pass
  t.clock += 50;
  t.pass();
  EXPECT_EQ(t.take(), (Names{"early", "late"}));
  t.clock += 5000;
  t.pass();
  EXPECT_EQ(t.take(), Names{});
  EXPECT_EQ(t.queue.size(), 0u);
}

TEST(TimerQueue, ZeroIntervalRepeatFiresOncePerPass) {
  ManualTimers t;
  t.add("spin", 0, true);
  t.pass();
  EXPECT_EQ(t.take(), Names{"spin"});
  t.pass();  // same millisecond: not again
  EXPECT_EQ(t.take(), Names{});
  t.clock += 1;
  t.pass();
  EXPECT_EQ(t.take(), Names{"spin"});
}

TEST(TimerQueue, SlowCallbackGetsOneFiringAfterItReturns) {
  ManualTimers t;
  bool first = true;
  t.queue.addAction(
      [&] {
        t.fired.push_back("slow");
        if (std::exchange(first, false)) t.clock += 50;  // busy for five intervals
      },
      10, true);
  t.clock += 10;
  t.pass();
  EXPECT_EQ(t.take(), Names{"slow"});
  t.pass();  // the first pass after it returned
  EXPECT_EQ(t.take(), Names{"slow"});
  t.pass();  // and no catch-up for the intervals it was busy
  EXPECT_EQ(t.take(), Names{});
}

TEST(TimerQueue, TimerAddedByACallbackWaitsForTheNextPass) {
  ManualTimers t;
  int again = 0;
  std::function<void()> readd = [&] {
    t.fired.push_back("again");
    if (++again < 3) t.queue.addAction(readd, 0, false);
  };
  t.queue.addAction(readd, 0, false);
  t.pass();
  EXPECT_EQ(t.take(), Names{"again"});  // not three times in one pass
  t.clock += 1;
  t.pass();
  EXPECT_EQ(t.take(), Names{"again"});
}

TEST(TimerQueue, LoopSleepsUntilTheEarliestTimerAndForEverWithoutOne) {
  ManualTimers t;
  EXPECT_EQ(t.sleepMs(), -1);
  Timer late = t.add("late", 250, false);
  t.add("later", 4000, true);
  EXPECT_EQ(t.sleepMs(), 250);
  t.clock += 100;
  EXPECT_EQ(t.sleepMs(), 150);
  EXPECT_TRUE(t.queue.remove(late.id));
  EXPECT_EQ(t.sleepMs(), 3900);
  t.add("never", uint32_t(-1), false);
  t.queue.clear();
  EXPECT_EQ(t.sleepMs(), -1);
  EXPECT_EQ(t.take(), Names{});
}

TEST(TimerQueue, RemoveFromOwnCallbackStopsFurtherFirings) {
  ManualTimers t;
  int id = -1;
  bool removed = false;
  Timer timer = t.queue.addAction(
      [&] {
        t.fired.push_back("self");
        removed = t.queue.remove(id);
      },
      5, true);
  id = timer.id;
  t.clock += 5;
  t.pass();
  EXPECT_TRUE(removed);
  EXPECT_EQ(t.take(), Names{"self"});
  t.clock += 100;
  t.pass();
  EXPECT_EQ(t.take(), Names{});
  EXPECT_FALSE(t.queue.remove(id));
}

TEST(TimerQueue, RemovedTimerDropsItsPendingFiring) {
  ManualTimers t;
  Timer gone = t.add("gone", 11, true);
  bool removed = false;
  t.queue.addAction(
      [&] {
        t.fired.push_back("keep");
        removed = t.queue.remove(gone.id);  // gone is due in this same pass
      },
      10, true);
  t.clock += 11;
  t.pass();
  EXPECT_TRUE(removed);
  EXPECT_FALSE(t.queue.remove(12345));
  EXPECT_EQ(t.take(), Names{"keep"});
  t.queue.clear();
  t.clock += 10;
  t.pass();
  EXPECT_EQ(t.take(), Names{});
}

TEST(TimerQueue, NegativeScriptIntervalIsAVeryLongOne) {
  ManualTimers t;
  Timer timer = t.add("never", uint32_t(-1), false);
  EXPECT_EQ(timer.interval, 4294967295u);
  EXPECT_EQ(timer.due, uint64_t(1000) + 4294967295u);
}

TEST(TimerQueue, FailingCallbackDoesNotStopOtherTimers) {
  ManualTimers t;
  t.queue.addAction([] { throw std::runtime_error("boom"); }, 1, true);
  t.add("ok", 1, true);
  t.clock += 1;
  EXPECT_NO_THROW(t.pass());
  EXPECT_EQ(t.take(), Names{"ok"});
}

// Waits for a condition that another thread makes true; false after 10 s.
template <class F>
bool eventually(F done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(TimerQueue, ScriptFunctionRunsThroughTheInvokerOnTheScriptThread) {
  ScriptThreadScope script;
  std::atomic<uint64_t> clock{0};
  TimerQueue queue([&] { return clock.load(); });
  queue.attach(script->context());
  std::atomic<int> calls{0};
  std::atomic<bool> onScriptThread{false};
  value fn = value::make_function([&](const engine::value_array& args) {
    onScriptThread = engine::main_thread::is_current();
    EXPECT_TRUE(args.empty());
    calls.fetch_add(1);
    return value();
  });
  // Added off the script thread while its loop sleeps with no timer.
  queue.add(fn, [](const value& f) { f.call(); }, 5, false);
  clock = 5;
  EXPECT_TRUE(eventually([&] { return calls.load() == 1; }));
  script->flush();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(onScriptThread.load());
  queue.detach();
}

TEST(TimerSource, FiresOnTheScriptThreadUntilDetached) {
  ScriptThreadScope script;
  TimerQueue queue;
  queue.attach(script->context());
  std::atomic<int> calls{0};
  std::atomic<bool> allOnScriptThread{true};
  queue.addAction(
      [&] {
        if (!engine::main_thread::is_current()) allOnScriptThread = false;
        calls.fetch_add(1);
      },
      2, true);
  EXPECT_TRUE(eventually([&] { return calls.load() >= 5; }));
  queue.detach();
  script->flush();
  int afterStop = calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  script->flush();
  EXPECT_EQ(calls.load(), afterStop);
  EXPECT_TRUE(allOnScriptThread.load());
}

}  // namespace
