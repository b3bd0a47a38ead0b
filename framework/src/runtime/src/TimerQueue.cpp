#include "runtime/TimerQueue.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

struct TimerQueue::State {
  explicit State(Clock c) : clock(std::move(c)) {}

  Clock clock;
  std::mutex mutex;
  std::vector<Timer> heap;  // smallest due on top
  bool inPass = false;
  uint64_t passNow = 0;
  GMainContext* context = nullptr;  // set once attached
  bool systemClock = false;

  void tick(uint64_t now);
};

namespace {

std::atomic<int> g_nextTimerId{0};

bool laterDue(const Timer& a, const Timer& b) { return a.due > b.due; }

// The GLib source: ready when the earliest timer is due, and asks the main
// context to sleep until then (for ever when there is no timer). On the
// system clock a timerfd set to the due time wakes the context: a poll
// timeout counts whole milliseconds from whenever the loop got round to
// it, so every interval would come late by the wake-up latency.
// The source is attached on one thread and run on the script thread; GLib's
// own locks are invisible to the thread checker, so the fields are handed
// over by publishing state last (release) and reading it first (acquire).
struct TimerSource {
  GSource base;
  std::shared_ptr<TimerQueue::State>* state;  // published last
  int timerFd;           // -1 on another clock
  gpointer timerTag;
  uint64_t armedDue;     // 0: disarmed
};

TimerSource& sourceOf(GSource* source) { return *reinterpret_cast<TimerSource*>(source); }
TimerQueue::State& stateOf(GSource* source) { return **__atomic_load_n(&sourceOf(source).state, __ATOMIC_ACQUIRE); }

// Script thread only, like prepare.
void arm(TimerSource& src, uint64_t due) {
  if (src.armedDue == due) return;
  itimerspec at{};
  at.it_value.tv_sec = time_t(due / 1000);
  at.it_value.tv_nsec = long(due % 1000) * 1000000;
  timerfd_settime(src.timerFd, TFD_TIMER_ABSTIME, &at, nullptr);  // zero disarms
  src.armedDue = due;
}

gboolean prepare(GSource* source, gint* timeout) {
  auto& s = stateOf(source);
  auto& src = sourceOf(source);
  std::lock_guard<std::mutex> lock(s.mutex);
  *timeout = -1;
  uint64_t due = s.heap.empty() ? 0 : s.heap.front().due;
  if (src.timerFd >= 0) arm(src, due);
  if (s.heap.empty()) return FALSE;
  uint64_t now = s.clock();
  if (due <= now) return TRUE;
  if (src.timerFd < 0) *timeout = gint(std::min<uint64_t>(due - now, G_MAXINT));
  return FALSE;
}

gboolean check(GSource* source) {
  auto& s = stateOf(source);
  auto& src = sourceOf(source);
  if (src.timerFd >= 0 && (g_source_query_unix_fd(source, src.timerTag) & G_IO_IN)) {
    uint64_t expirations;
    (void)!read(src.timerFd, &expirations, sizeof expirations);
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  return !s.heap.empty() && s.heap.front().due <= s.clock();
}

gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
  auto& s = stateOf(source);
  s.tick(s.clock());
  return G_SOURCE_CONTINUE;
}

void finalize(GSource* source) {
  auto* state = __atomic_load_n(&sourceOf(source).state, __ATOMIC_ACQUIRE);
  // Every callback above ends holding this lock: taking it orders their
  // accesses before the release below, whichever thread finalizes.
  { std::lock_guard<std::mutex> lock((*state)->mutex); }
  auto& src = sourceOf(source);
  if (src.timerFd >= 0) close(src.timerFd);
  delete state;
}

GSourceFuncs g_timerSourceFuncs = {prepare, check, dispatch, finalize, nullptr, nullptr};

}  // namespace

void Timer::run() const {
  try {
    if (function.is_null() || function.is_undefined()) {
      if (action) action();
    } else if (invoker) {
      invoker(function);
    }
  } catch (...) {
    // A failing callback must not end the pass or the script thread's job.
  }
}

void TimerQueue::State::tick(uint64_t now) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    inPass = true;
    passNow = now;
  }
  for (;;) {
    Timer fired;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (heap.empty() || heap.front().due > now) break;
      std::pop_heap(heap.begin(), heap.end(), laterDue);
      fired = std::move(heap.back());
      heap.pop_back();
      if (fired.repeat) {
        // Back in the queue before its callback runs, so the callback can
        // remove it. Due from this pass's time, so lateness is not caught
        // up; a zero interval counts as 1 ms, else it would be due again
        // within this very pass.
        Timer again = fired;
        again.due = now + std::max<uint32_t>(again.interval, 1);
        heap.push_back(std::move(again));
        std::push_heap(heap.begin(), heap.end(), laterDue);
      }
    }
    // Unlocked: the callback may add or remove timers.
    fired.run();
  }
  std::lock_guard<std::mutex> lock(mutex);
  inPass = false;
}

uint64_t TimerQueue::systemNow() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

TimerQueue::TimerQueue(Clock clock) : state_(std::make_shared<State>(std::move(clock))) {
  auto* fn = state_->clock.target<uint64_t (*)()>();
  state_->systemClock = fn && *fn == &TimerQueue::systemNow;
}

TimerQueue::~TimerQueue() {
  detach();
  clear();
}

void TimerQueue::attach(GMainContext* context) {
  if (source_) return;
  source_ = g_source_new(&g_timerSourceFuncs, sizeof(TimerSource));
  auto& src = sourceOf(source_);
  src.timerFd = state_->systemClock ? timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC) : -1;
  src.timerTag = src.timerFd >= 0 ? g_source_add_unix_fd(source_, src.timerFd, G_IO_IN) : nullptr;
  src.armedDue = 0;
  __atomic_store_n(&src.state, new std::shared_ptr<State>(state_), __ATOMIC_RELEASE);
  g_source_set_priority(source_, G_PRIORITY_DEFAULT);
  g_source_set_name(source_, "script timers");
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->context = context;
  }
  g_source_attach(source_, context);
}

void TimerQueue::detach() {
  if (!source_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->context = nullptr;
  }
  g_source_destroy(source_);
  g_source_unref(source_);
  source_ = nullptr;
}

Timer TimerQueue::push(Timer t) {
  GMainContext* wake = nullptr;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    t.id = g_nextTimerId.fetch_add(1);
    t.due = state_->clock() + t.interval;
    // Added by a callback of the running pass: not before the next pass, so
    // a callback that adds itself again cannot hold the script thread.
    if (state_->inPass) t.due = std::max(t.due, state_->passNow + 1);
    state_->heap.push_back(t);
    std::push_heap(state_->heap.begin(), state_->heap.end(), laterDue);
    wake = state_->context;
  }
  // The script thread may be asleep until a later timer.
  if (wake && !g_main_context_is_owner(wake)) g_main_context_wakeup(wake);
  return t;
}

Timer TimerQueue::add(engine::value function, Timer::Invoker invoker, uint32_t interval, bool repeat) {
  Timer t;
  t.function = std::move(function);
  t.invoker = std::move(invoker);
  t.interval = interval;
  t.repeat = repeat;
  return push(std::move(t));
}

Timer TimerQueue::addAction(Timer::Action action, uint32_t interval, bool repeat) {
  Timer t;
  t.function = engine::value::null();
  t.action = std::move(action);
  t.interval = interval;
  t.repeat = repeat;
  return push(std::move(t));
}

bool TimerQueue::remove(int id) {
  std::vector<Timer> removed;  // released outside the lock
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto& heap = state_->heap;
    auto it = std::partition(heap.begin(), heap.end(), [id](const Timer& t) { return t.id != id; });
    removed.assign(std::make_move_iterator(it), std::make_move_iterator(heap.end()));
    heap.erase(it, heap.end());
    std::make_heap(heap.begin(), heap.end(), laterDue);
  }
  return !removed.empty();
}

void TimerQueue::clear() {
  std::vector<Timer> removed;
  std::lock_guard<std::mutex> lock(state_->mutex);
  removed.swap(state_->heap);
}

void TimerQueue::tick(uint64_t now) { state_->tick(now); }

uint64_t TimerQueue::now() const { return state_->clock(); }

size_t TimerQueue::size() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->heap.size();
}
