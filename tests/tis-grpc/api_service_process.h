// Starts the local api-service on a free loopback port for a test suite and
// stops it at the end.
#pragma once

#include <string>

#include "ServiceProcess.h"

class ApiServiceProcess {
 public:
  // First line: "api-service listening on 127.0.0.1:PORT".
  ApiServiceProcess()
      : process_(QM_API_SERVICE_BIN,
                 {"--port", "0", "--proto-dir", QM_PROTO_DIR, "--test-protos", QM_TEST_PROTO_DIR, "--stop-on-eof"},
                 1) {}

  int port() const { return process_.port(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }

 private:
  ServiceProcess process_;
};
