// The mq-service stand-in for a test suite, with its record of what arrived.
#pragma once

#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "ServiceProcess.h"
#include "System.Security.Cryptopp/Base64Text.h"

namespace mq_test {

constexpr const char* kAccessId = "test-id";
constexpr const char* kAccessKey = "test-key";
// A payload holding this is refused every time.
constexpr const char* kRefusedMarker = "refuse-me";

class MqStandIn {
 public:
  // delay: how long "fault-delay" topics wait before answering; port 0: a
  // free one.
  explicit MqStandIn(std::chrono::milliseconds delay = std::chrono::milliseconds(3000), int port = 0)
      : process_(QM_MQ_SERVICE_BIN,
                 {"--access-id", kAccessId, "--access-key", kAccessKey, "--delay-ms", std::to_string(delay.count()),
                  "--refuse-containing", kRefusedMarker, "--port", std::to_string(port), "--stop-on-eof"},
                 1) {}
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(process_.port()); }
  int port() const { return process_.port(); }

  struct Arrived {
    std::string instance, tag, payload;
  };
  struct Records {
    int attempts = 0;
    int connections = 0;
    std::vector<Arrived> messages;
  };
  Records records(const std::string& topic) const {
    httplib::Client client("127.0.0.1", process_.port());
    auto res = client.Get(("/records?topic=" + topic).c_str());
    if (!res || res->status != 200) throw std::runtime_error("no records from mq-service");
    auto j = nlohmann::json::parse(res->body);
    Records r;
    r.attempts = j["attempts"];
    r.connections = j["connections"];
    for (auto& m : j["messages"])
      r.messages.push_back({m["instance"], m["tag"],
                            System::Security::Cryptography::Cryptopp::fromBase64(m["payload"].get<std::string>())});
    return r;
  }

 private:
  ServiceProcess process_;
};

}  // namespace mq_test
