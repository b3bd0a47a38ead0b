// Starts the local api-service on a free loopback port for a test suite and
// stops it at the end.
#pragma once

#include <string>

#include "StandInProcess.h"

class ApiServiceProcess : public StandInProcess {
 public:
  ApiServiceProcess()
      : StandInProcess(QM_API_SERVICE_BIN, {"--proto-dir", QM_PROTO_DIR, "--test-protos", QM_TEST_PROTO_DIR}) {}

  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
};
