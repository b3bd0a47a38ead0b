#include "runtime/SciterScheduler.h"

#include "EventDelivery.h"

namespace {
SciterScheduler g_scheduler;  // constant-initialised, lives to process exit
}  // namespace

SciterScheduler& SciterScheduler::instance() { return g_scheduler; }

bool SciterScheduler::invoke(const std::string& name, const sciter::value& callback, const sciter::value& a,
                             const sciter::value& b) {
  // Events raised through the scheduler belong to no object's life.
  return runtime::deliverEvents(*this, nullptr, callback, {{name, a, b}});
}

bool SciterScheduler::invokeNumbers(const std::string& name, const sciter::value& callback, double x, double y) {
  return invoke(name, callback, sciter::value(x), sciter::value(y));
}
