// Every request the service answered (its own "/_" paths excepted), so that
// tests can compare what a client sent with what they asked it to send.
#pragma once

#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

class RequestLog {
 public:
  void record(const httplib::Request& req);
  // The last request as JSON: method, path, query, headers, body, form.
  nlohmann::json last() const;
  nlohmann::json all() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> entries_;
};
