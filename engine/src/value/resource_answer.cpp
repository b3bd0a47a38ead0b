/*
 * Delivers at most one answer per request: copies of a responder share one request, the first
 * answer wins through an atomic flag, and dropping the last copy unanswered delivers not_found.
 */
#include "engine/resource_answer.h"

#include <atomic>

namespace engine {

struct resource_responder::request {
  deliver_fn deliver;
  std::atomic<bool> answered{false};

  void answer(resource_answer a) {
    if (answered.exchange(true)) return;
    deliver(std::move(a));
  }
  ~request() { answer(resource_answer::not_found()); }
};

resource_responder::resource_responder(deliver_fn deliver) : request_(std::make_shared<request>()) {
  request_->deliver = std::move(deliver);
}

void resource_responder::answer(resource_answer a) const { request_->answer(std::move(a)); }

bool resource_responder::answered() const { return request_->answered.load(); }

}  // namespace engine
