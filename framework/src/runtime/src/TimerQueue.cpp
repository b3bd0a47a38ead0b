#include "runtime/TimerQueue.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "sciter/main_thread.h"

namespace {

std::atomic<int> g_nextTimerId{0};

bool laterDue(const Timer& a, const Timer& b) { return a.due > b.due; }

void dropFirings(std::vector<Timer>& timers) {
  for (auto& t : timers) t.state->removed = true;
}

}  // namespace

void Timer::run() const {
  try {
    if (function.is_null() || function.is_undefined()) {
      if (action) action();
    } else if (invoker) {
      invoker(function);
    }
  } catch (...) {
    // A failing callback must not end the loop or the script thread's job.
  }
}

uint64_t TimerQueue::systemNow() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

TimerQueue::TimerQueue(Clock clock, Poster poster) : clock_(std::move(clock)), poster_(std::move(poster)) {
  if (!poster_) poster_ = [](std::function<void()> f) { sciter::main_thread::post(std::move(f)); };
}

TimerQueue::~TimerQueue() { clear(); }

Timer TimerQueue::push(Timer t) {
  t.owner = this;
  std::lock_guard<std::mutex> lock(mutex_);
  t.id = g_nextTimerId.fetch_add(1);
  t.due = clock_() + t.interval;
  heap_.push_back(t);
  std::push_heap(heap_.begin(), heap_.end(), laterDue);
  return t;
}

Timer TimerQueue::add(sciter::value function, Timer::Invoker invoker, uint32_t interval, bool repeat) {
  Timer t;
  t.function = std::move(function);
  t.invoker = std::move(invoker);
  t.interval = interval;
  t.repeat = repeat;
  return push(std::move(t));
}

Timer TimerQueue::addAction(Timer::Action action, uint32_t interval, bool repeat) {
  Timer t;
  t.function = sciter::value::null();
  t.action = std::move(action);
  t.interval = interval;
  t.repeat = repeat;
  return push(std::move(t));
}

bool TimerQueue::remove(int id) {
  std::vector<Timer> removed;  // released outside the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::partition(heap_.begin(), heap_.end(), [id](const Timer& t) { return t.id != id; });
    removed.assign(std::make_move_iterator(it), std::make_move_iterator(heap_.end()));
    heap_.erase(it, heap_.end());
    std::make_heap(heap_.begin(), heap_.end(), laterDue);
  }
  dropFirings(removed);
  return !removed.empty();
}

void TimerQueue::clear() {
  std::vector<Timer> removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    removed.swap(heap_);
  }
  dropFirings(removed);
}

size_t TimerQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heap_.size();
}

void TimerQueue::tick(uint64_t now) {
  for (;;) {
    Timer fired;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (heap_.empty() || heap_.front().due > now) return;
      std::pop_heap(heap_.begin(), heap_.end(), laterDue);
      fired = std::move(heap_.back());
      heap_.pop_back();

      bool stillFiring = fired.state->pending.load();
      if (fired.repeat) {
        Timer again = fired;
        // From this tick's time, so lateness is not caught up. A zero
        // interval counts as 1 ms, else the timer would be due again within
        // this very tick; a timer still firing is looked at again next pass.
        again.due = now + (stillFiring ? 1 : std::max<uint32_t>(again.interval, 1));
        heap_.push_back(std::move(again));
        std::push_heap(heap_.begin(), heap_.end(), laterDue);
      }
      if (stillFiring) continue;
      fired.state->pending = true;
    }
    poster_([fired = std::move(fired)] {
      if (!fired.state->removed) fired.run();
      fired.state->pending = false;
    });
  }
}

void runTimerLoop(TimerQueue& queue, const std::atomic<bool>& stop) {
  while (!stop.load()) {
    queue.tick(queue.now());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
