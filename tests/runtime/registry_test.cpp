/*
 * Tests the request id sequence and the cancel tokens that RequestRegistry hands out. Ids come
 * from one counter that all callers share. Adding an id a second time keeps the token already
 * stored for it. Removing an id drops only the registry's entry, so a token someone still holds
 * stays usable. The cancel flag and the reason of a token are read as one across threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "runtime/RequestRegistry.h"

namespace {

// Must stay the first test of this program: ids start at 0 per process.
TEST(RequestRegistry, ProcessIdsStartAtZeroAndCountUp) {
  auto& registry = RequestRegistry::instance();
  EXPECT_EQ(&registry, &RequestRegistry::instance());
  // A fresh process starts at 0, so any earlier nextId call in this program would shift these
  // values; the check above ties instance() to a single object.
  EXPECT_EQ(registry.nextId(), 0);
  EXPECT_EQ(registry.nextId(), 1);
  EXPECT_EQ(registry.nextId(), 2);
}

TEST(RequestRegistry, ConcurrentCallersShareOneSequence) {
  RequestRegistry registry;
  const int threads = 8, each = 2000;
  std::vector<std::vector<int>> seen(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      // Each thread appends only to its own vector, so the pushes need no lock; the only shared
      // step is nextId.
      for (int i = 0; i < each; ++i) seen[size_t(t)].push_back(registry.nextId());
    });
  for (auto& w : workers) w.join();
  std::vector<int> all;
  for (auto& s : seen) {
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));  // each caller sees them rise
    all.insert(all.end(), s.begin(), s.end());
  }
  std::sort(all.begin(), all.end());
  // After sorting, the 8 × 2000 = 16000 ids must be exactly 0..15999, so a duplicate or a gap from
  // a lost increment fails here; this local registry counts from 0 as well.
  for (int i = 0; i < threads * each; ++i) ASSERT_EQ(all[size_t(i)], i);
}

TEST(RequestRegistry, AddKeepsTheFirstTokenAndItsCancellation) {
  RequestRegistry registry;
  EXPECT_EQ(registry.find(7), nullptr);
  registry.add(7);
  auto first = registry.find(7);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->cancelled());
  EXPECT_EQ(first->reason(), "");
  first->cancel("user");
  registry.add(7);
  // The second add of id 7 leaves the same token in place, so the cancellation made through it is
  // kept rather than replaced by a fresh token.
  EXPECT_EQ(registry.find(7), first);
  EXPECT_TRUE(registry.find(7)->cancelled());
  EXPECT_EQ(registry.find(7)->reason(), "user");
}

TEST(RequestRegistry, HeldTokenOutlivesRemoval) {
  RequestRegistry registry;
  registry.add(3);
  auto held = registry.find(3);  // what a running transfer keeps
  registry.remove(3);
  registry.remove(3);  // unknown ids are ignored
  EXPECT_EQ(registry.find(3), nullptr);
  // The pointer from find stays valid after remove, so a running holder can still cancel it even
  // though the registry no longer knows the id.
  held->cancel("late");
  EXPECT_TRUE(held->cancelled());
  EXPECT_EQ(held->reason(), "late");
}

TEST(CancelToken, ReaderThatSeesTheFlagSeesTheReason) {
  for (int round = 0; round < 200; ++round) {
    System::Runtime::CancelToken token;
    std::atomic<bool> sawFlag{false};
    std::thread reader([&] {
      while (!token.cancelled()) std::this_thread::yield();
      // Repeated 200 times to give the race a chance: once cancelled() reads true, reason() must
      // already return the text passed to cancel.
      EXPECT_EQ(token.reason(), "stop now");
      sawFlag = true;
    });
    token.cancel("stop now");
    reader.join();
    EXPECT_TRUE(sawFlag.load());
  }
}

TEST(CancelToken, LaterCancelReplacesTheReason) {
  System::Runtime::CancelToken token;
  token.cancel("first");
  token.cancel("second");
  EXPECT_TRUE(token.cancelled());
  EXPECT_EQ(token.reason(), "second");
}

}  // namespace
