/*
 * Runs posted jobs on a GLib main context in posting order: post queues a job and attaches an idle
 * source only when none is pending, and that source's drain runs the whole batch.
 */
#include "glib_dispatcher.h"

#include <deque>
#include <mutex>
#include <thread>

namespace engine {
namespace {

// One idle source drains a queue; posts made while it drains schedule the
// next one, so the order of posting is the order of running.
struct queue_state {
  GMainContext* context;
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  bool scheduled = false;
};

gboolean drain(gpointer data) {
  // The source owns a heap copy of the shared state pointer, deleted by its destroy notify, so the
  // queue outlives the dispatcher while a source is pending.
  auto& q = **static_cast<std::shared_ptr<queue_state>*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    batch.swap(q.jobs);
    // Clearing scheduled while still locked, and running the batch after unlocking, lets a job
    // post again: that post attaches a fresh source instead of deadlocking or being lost.
    q.scheduled = false;
  }
  for (auto& job : batch) job();
  return G_SOURCE_REMOVE;
}

class glib_dispatcher : public main_thread::dispatcher {
 public:
  explicit glib_dispatcher(GMainContext* context)
      : state_(std::make_shared<queue_state>()), owner_(std::this_thread::get_id()) {
    state_->context = g_main_context_ref(context);
  }
  ~glib_dispatcher() override { g_main_context_unref(state_->context); }

  // The thread that constructed the dispatcher counts as the script thread.
  bool is_current() const override { return std::this_thread::get_id() == owner_; }

  void post(std::function<void()> f) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->jobs.push_back(std::move(f));
    if (state_->scheduled) return;
    state_->scheduled = true;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, drain, new std::shared_ptr<queue_state>(state_),
                          [](gpointer p) { delete static_cast<std::shared_ptr<queue_state>*>(p); });
    g_source_attach(source, state_->context);
    g_source_unref(source);
  }

 private:
  std::shared_ptr<queue_state> state_;
  std::thread::id owner_;
};

}  // namespace

std::shared_ptr<main_thread::dispatcher> make_glib_dispatcher(GMainContext* context) {
  return std::make_shared<glib_dispatcher>(context);
}

}  // namespace engine
