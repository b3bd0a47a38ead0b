#include "tis-grpc/grpc_events.h"

#include "SciterScheduler.h"
#include "sciter/main_thread.h"

namespace grpc_events {

void raise(const std::shared_ptr<Grpc::Life>& life, const char* event, const sciter::value& options,
           const sciter::value& a, const sciter::value& b) {
  auto deliver = [life, name = std::string(event), options, a, b] {
    if (life->alive.load()) SciterScheduler::instance().invoke(name, options, a, b);
  };
  if (!life->alive.load()) return;
  if (sciter::main_thread::is_current()) deliver();
  else sciter::main_thread::post(std::move(deliver));
}

}  // namespace grpc_events
