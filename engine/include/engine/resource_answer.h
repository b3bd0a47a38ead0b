// The answer to a request for a "this://" or "res:" URL, and the responder
// through which the window's host hands it back, at once or later, from any
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct resource_answer {
  int status = 404;
  std::string mime_type = "text/plain";
  std::vector<uint8_t> body;

  static resource_answer found(std::vector<uint8_t> body, std::string mime_type) {
    return {200, std::move(mime_type), std::move(body)};
  }
  static resource_answer not_found() { return {}; }
};

// Copies share one request. The first answer wins and later ones are
// ignored; a request whose responders are all dropped unanswered is answered
// not found, so no request waits for ever.
class resource_responder {
 public:
  using deliver_fn = std::function<void(resource_answer)>;
  // deliver runs once, on the thread that answers.
  explicit resource_responder(deliver_fn deliver);

  void answer(resource_answer a) const;
  bool answered() const;

 private:
  struct request;
  std::shared_ptr<request> request_;
};

}  // namespace engine
