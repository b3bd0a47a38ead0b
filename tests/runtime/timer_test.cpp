#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TestScriptThread.h"
#include "runtime/TimerQueue.h"

using sciter::value;

namespace {

// A queue on a clock the test moves, whose firings wait in a list until the
// test runs them (as they wait for the script thread in the client).
struct ManualTimers {
  uint64_t clock = 1000;
  std::deque<std::function<void()>> posted;
  TimerQueue queue{[this] { return clock; }, [this](std::function<void()> f) { posted.push_back(std::move(f)); }};
  std::vector<std::string> fired;

  Timer add(const std::string& name, uint32_t interval, bool repeat) {
    return queue.addAction([this, name] { fired.push_back(name); }, interval, repeat);
  }
  // One pass of the loop at the current clock, then the script thread runs
  // what was posted.
  void pass() {
    queue.tick(clock);
    runPosted();
  }
  void runPosted() {
    while (!posted.empty()) {
      auto f = std::move(posted.front());
      posted.pop_front();
      f();
    }
  }
  std::vector<std::string> take() { return std::exchange(fired, {}); }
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
  t.add("slow", 10, true);
  t.clock += 10;
  t.queue.tick(t.clock);
  ASSERT_EQ(t.posted.size(), 1u);
  for (int i = 0; i < 5; ++i) {  // the script thread is still busy
    t.clock += 10;
    t.queue.tick(t.clock);
  }
  EXPECT_EQ(t.posted.size(), 1u);
  t.runPosted();
  EXPECT_EQ(t.take(), Names{"slow"});
  t.clock += 1;  // the first pass after it returned
  t.pass();
  EXPECT_EQ(t.take(), Names{"slow"});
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

TEST(TimerQueue, RemovedTimerDropsItsPostedFiring) {
  ManualTimers t;
  Timer keep = t.add("keep", 10, true);
  Timer gone = t.add("gone", 10, true);
  t.clock += 10;
  t.queue.tick(t.clock);
  EXPECT_EQ(t.posted.size(), 2u);
  EXPECT_TRUE(t.queue.remove(gone.id));
  EXPECT_FALSE(t.queue.remove(12345));
  t.runPosted();
  EXPECT_EQ(t.take(), Names{"keep"});
  t.queue.clear();
  t.clock += 10;
  t.pass();
  EXPECT_EQ(t.take(), Names{});
  (void)keep;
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

TEST(TimerQueue, ScriptFunctionRunsThroughTheInvokerOnTheScriptThread) {
  ScriptThreadScope script;
  uint64_t clock = 0;
  TimerQueue queue([&] { return clock; });  // default poster: the script thread
  std::atomic<int> calls{0};
  std::atomic<bool> onScriptThread{false};
  value fn = value::make_function([&](const sciter::value_array& args) {
    onScriptThread = sciter::main_thread::is_current();
    EXPECT_TRUE(args.empty());
    calls.fetch_add(1);
    return value();
  });
  queue.add(fn, [](const value& f) { f.call(); }, 5, false);
  clock = 5;
  queue.tick(clock);
  script->flush();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(onScriptThread.load());
}

TEST(TimerLoop, FiresOnTheScriptThreadUntilStopped) {
  ScriptThreadScope script;
  TimerQueue queue;
  std::atomic<int> calls{0};
  std::atomic<bool> allOnScriptThread{true};
  queue.addAction(
      [&] {
        if (!sciter::main_thread::is_current()) allOnScriptThread = false;
        calls.fetch_add(1);
      },
      2, true);
  std::atomic<bool> stop{false};
  std::thread loop([&] { runTimerLoop(queue, stop); });
  while (calls.load() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  loop.join();
  script->flush();
  int afterStop = calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  script->flush();
  EXPECT_EQ(calls.load(), afterStop);
  EXPECT_TRUE(allOnScriptThread.load());
}

}  // namespace
