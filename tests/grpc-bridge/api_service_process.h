// Starts the local api-service on a free loopback port for a test suite and
// stops it at the end.
#pragma once

#include <string>
#include <vector>

#include "ServiceProcess.h"

class ApiServiceProcess {
 public:
  struct Options : ServiceProcess::Limits {
    std::vector<std::string> extra_args;
    bool default_data = false;  // no --proto-dir: the service's own copy, found from "/"
  };

  ApiServiceProcess() : ApiServiceProcess(Options{}) {}
  // First line: "api-service listening on 127.0.0.1:PORT".
  explicit ApiServiceProcess(const Options& o) : process_(QM_API_SERVICE_BIN, args(o), 1, limits(o)) {}

  pid_t pid() const { return process_.pid(); }
  int port() const { return process_.port(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }

 private:
  static std::vector<std::string> args(const Options& o) {
    std::vector<std::string> a = {"--port", "0", "--test-protos", QM_TEST_PROTO_DIR, "--stop-on-eof"};
    if (!o.default_data) a.insert(a.end(), {"--proto-dir", QM_PROTO_DIR});
    a.insert(a.end(), o.extra_args.begin(), o.extra_args.end());
    return a;
  }
  static ServiceProcess::Limits limits(const Options& o) {
    ServiceProcess::Limits l = o;
    if (o.default_data) l.workdir = "/";
    return l;
  }

  ServiceProcess process_;
};
