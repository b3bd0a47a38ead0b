// The web process's script-thread dispatcher and the values that cross
// between the processes.
#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "glib_dispatcher.h"
#include "gvariant_value.h"

using engine::value;

// The test owns this context and turns it by hand with g_main_context_iteration, so posted work
// can run only inside those iterations on this thread; the thread that made the dispatcher is
// expected to count as current.
TEST(GlibDispatcher, RunsPostedWorkOnTheOwnerThreadInOrderPerProducer) {
  GMainContext* ctx = g_main_context_new();
  auto d = engine::make_glib_dispatcher(ctx);
  EXPECT_TRUE(d->is_current());

  // Four producers of 500 jobs each make 2000 jobs in all; the loop below keeps iterating the
  // context until done reaches 2000.
  constexpr int kThreads = 4, kJobs = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> done{0};
  std::atomic<bool> wrong_thread{false};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&, t] {
      EXPECT_FALSE(d->is_current());
      for (int i = 0; i < kJobs; ++i)
        d->post([&, t, i] {
          if (!d->is_current()) wrong_thread = true;
          seen[t].push_back(i);
          ++done;
        });
    });
  while (done < kThreads * kJobs) g_main_context_iteration(ctx, TRUE);
  // Producers are joined only after every job has run, before the vectors and the dispatcher they
  // capture go out of scope.
  for (auto& p : producers) p.join();

  EXPECT_FALSE(wrong_thread);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), size_t(kJobs));
    for (int i = 0; i < kJobs; ++i) EXPECT_EQ(s[i], i);
  }
  // Work posted from the owner thread waits for the loop too.
  bool ran = false;
  // A post from the owner thread is queued, not run inline, so ran is still false until the
  // context is iterated.
  d->post([&] { ran = true; });
  EXPECT_FALSE(ran);
  while (!ran) g_main_context_iteration(ctx, TRUE);
  // The dispatcher is released before the test's reference to the context is dropped.
  d.reset();
  g_main_context_unref(ctx);
}

TEST(GVariantValue, ValuesCrossProcessesIntact) {
  value tree = value::make_map();
  tree.set_item("on", value(true));
  tree.set_item("x", value(-12));
  tree.set_item("scale", value(1.25));
  tree.set_item("name", value("窗口"));
  tree.set_item("raw", value::make_bytes(std::vector<uint8_t>{0, 1, 2}));
  tree.set_item("list", value::make_array({value(1), value("two")}));
  // g_variant_ref_sink turns a floating result into a held reference, which the unref below
  // balances.
  GVariant* g = g_variant_ref_sink(engine::to_gvariant(tree));
  EXPECT_EQ(engine::from_gvariant(g), tree);
  g_variant_unref(g);

  // Each case shows what a kind becomes after the crossing: a symbol returns as plain text, null
  // as undefined, and a function as undefined.
  struct Case {
    value in;
    value out;
  } lossy[] = {
      {value::symbol("s"), value("s")},
      {value::null(), value()},
      {value(), value()},
      {value::make_function([](const engine::value_array&) { return value(); }), value()},
  };
  for (const auto& c : lossy) {
    GVariant* v = g_variant_ref_sink(engine::to_gvariant(c.in));
    // The input's kind name labels any case that fails.
    EXPECT_EQ(engine::from_gvariant(v), c.out) << c.in.kind_name();
    g_variant_unref(v);
  }
  EXPECT_TRUE(engine::from_gvariant(nullptr).is_undefined());

  // Native text need not be UTF-8 (a file name, say); GVariant strings must
  // be, so bad bytes cross as replacement characters, in keys as in values.
  value folder = value::make_map();
  // The bytes 0xff and 0xe9 are not valid UTF-8; each comes back as U+FFFD, encoded EF BF BD, as
  // the expected key and value below show.
  folder.set_item("dir\xff", value(std::string("/home/\xe9t\xe9")));
  GVariant* f = g_variant_ref_sink(engine::to_gvariant(folder));
  value crossed = engine::from_gvariant(f);
  g_variant_unref(f);
  EXPECT_EQ(crossed.get_item("dir\xEF\xBF\xBD"), value("/home/\xEF\xBF\xBDt\xEF\xBF\xBD"));
}
