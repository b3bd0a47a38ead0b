/*
 * Tests a fixed-size worker pool only through its public calls: the worker count it picks, the
 * results and order of queued tasks, and what shutdown, destruction and stopWithin do to running
 * and queued tasks. Tests that need a task to stay on a worker use a pair of Gate objects: the
 * task opens one to say it has started and blocks on the other until the test releases it. Gates
 * and promises that a worker still touches are declared before the pool, so they outlive it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/FixedThreadPool.h"
#include "TestScriptThread.h"

namespace {

// The count the tests expect for a non-positive request: the reported hardware concurrency, or 2
// when it reports 0.
int hardwareOrTwo() {
  unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 2 : int(hw);
}

TEST(FixedThreadPool, WorkerCountFollowsRequestOrHardware) {
  struct Case {
    int requested;
    int expected;
  };
  // On a machine reporting 8 hardware threads, requests 0 and -5 both expect 8 workers.
  for (Case c : {Case{1, 1}, Case{3, 3}, Case{8, 8}, Case{0, hardwareOrTwo()}, Case{-5, hardwareOrTwo()}}) {
    FixedThreadPool pool(c.requested);
    EXPECT_EQ(pool.size(), c.expected) << "requested " << c.requested;
  }
}

TEST(FixedThreadPool, RunsEveryTaskOnceAndReturnsResults) {
  FixedThreadPool pool(8);
  std::atomic<int> runs{0};
  std::vector<std::future<int>> results;
  for (int i = 0; i < 1000; ++i)
    results.push_back(pool.enqueue([i, &runs] {
      runs.fetch_add(1);
      return i * 2;
    }));
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(results[size_t(i)].get(), i * 2);
  EXPECT_EQ(runs.load(), 1000);
}

TEST(FixedThreadPool, SingleWorkerStartsTasksInQueueOrder) {
  FixedThreadPool pool(1);
  std::vector<int> order;  // only the one worker writes it
  std::vector<std::future<void>> done;
  // With one worker, tasks start in enqueue order, so order fills as 0 to 49 and needs no lock.
  for (int i = 0; i < 50; ++i) done.push_back(pool.enqueue([i, &order] { order.push_back(i); }));
  for (auto& f : done) f.get();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[size_t(i)], i);
}

TEST(FixedThreadPool, ShutdownRefusesNewTasksButLetsTheRunningOneFinish) {
  Gate started, release;
  FixedThreadPool pool(2);
  auto running = pool.enqueue([&] {
    started.open();
    release.wait();
    return 42;
  });
  // Waiting here makes sure the task is running, not just queued, when shutdown is called.
  started.wait();
  pool.shutdown();
  try {
    pool.enqueue([] {});
    FAIL() << "enqueue after shutdown must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "thread pool has stopped");
  }
  release.open();
  EXPECT_EQ(running.get(), 42);
}

TEST(FixedThreadPool, QueuedTasksAreDroppedWhenThePoolGoes) {
  std::atomic<int> ran{0};
  std::vector<std::future<void>> queued;
  std::future<void> busy;
  Gate started, release;  // outlives the pool, whose worker waits on it
  {
    FixedThreadPool pool(1);
    busy = pool.enqueue([&] {
      started.open();
      release.wait();
    });
    started.wait();
    // The single worker is held by the busy task, so these five stay in the queue.
    for (int i = 0; i < 5; ++i) queued.push_back(pool.enqueue([&] { ran.fetch_add(1); }));
    pool.shutdown();
    release.open();
  }  // joins the worker, which leaves after its current task
  busy.get();
  EXPECT_EQ(ran.load(), 0);
  // Tasks dropped without running leave their futures broken, which get reports as
  // std::future_error.
  for (auto& f : queued) EXPECT_THROW(f.get(), std::future_error);
}

TEST(FixedThreadPool, DestructionWithoutShutdownWakesIdleWorkers) {
  std::atomic<int> ran{0};
  {
    FixedThreadPool pool(4);
    // Waiting on the result means the workers are idle when the pool is destroyed.
    pool.enqueue([&] { ran.fetch_add(1); }).get();
  }
  EXPECT_EQ(ran.load(), 1);
}

TEST(FixedThreadPool, ThrowingTaskEndsOnlyThatTask) {
  FixedThreadPool pool(1);
  auto failing = pool.enqueue([]() -> int { throw std::runtime_error("task failed"); });
  auto next = pool.enqueue([] { return std::this_thread::get_id(); });
  auto after = pool.enqueue([] { return std::this_thread::get_id(); });
  EXPECT_THROW(failing.get(), std::runtime_error);
  // Equal ids show the exception went only into its future, and the one worker kept taking tasks.
  EXPECT_EQ(next.get(), after.get());  // the same, surviving worker
}

TEST(FixedThreadPool, StopWithinLetsAStuckTaskGoInsteadOfHanging) {
  // Outlive the pool, since the let-go worker still waits on release and sets finished after the
  // pool is gone.
  Gate release;
  std::promise<void> finished;
  {
    FixedThreadPool pool(2);
    Gate started;
    pool.enqueue([&] {
      started.open();
      release.wait();
      finished.set_value();
    });
    started.wait();
    auto begin = std::chrono::steady_clock::now();
    // False means a worker was still busy when the limit ran out; the bound below checks that it
    // did not wait for the task.
    EXPECT_FALSE(pool.stopWithin(std::chrono::milliseconds(50)));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_THROW(pool.enqueue([] {}), std::runtime_error);
  }  // does not wait for the stuck worker
  release.open();
  finished.get_future().get();  // the let-go worker still ends its task
}

TEST(FixedThreadPool, StopWithinJoinsIdleWorkers) {
  FixedThreadPool pool(4);
  pool.enqueue([] {}).get();
  EXPECT_TRUE(pool.stopWithin(std::chrono::seconds(5)));
}

}  // namespace
