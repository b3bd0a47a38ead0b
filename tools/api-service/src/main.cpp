// api-service: the local stand-in for the API service, on loopback only.
//
//   api-service [--port N] [--proto-dir DIR] [--data FILE] [--test-protos DIR]
//               [--stop-on-eof]
//
// Environment: API_SERVICE_PORT, API_SERVICE_PROTO_DIR, API_SERVICE_DATA,
// API_SERVICE_TEST_PROTOS. Port 0 picks a free port. The first line on the
// standard output is "api-service listening on 127.0.0.1:PORT".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine_methods.h"
#include "h2c_grpc_server.h"
#include "proto_catalog.h"
#include "test_methods.h"

namespace {

struct Options {
  int port = 0;
  std::string proto_dir = QM_API_SERVICE_PROTO_DIR;
  std::string data = QM_API_SERVICE_DATA;
  std::string test_protos;  // empty: no test methods
  bool stop_on_eof = false;
};

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

Options parse(int argc, char** argv) {
  Options o;
  o.port = std::stoi(env_or("API_SERVICE_PORT", "0"));
  o.proto_dir = env_or("API_SERVICE_PROTO_DIR", o.proto_dir);
  o.data = env_or("API_SERVICE_DATA", o.data);
  o.test_protos = env_or("API_SERVICE_TEST_PROTOS", "");
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--port") o.port = std::stoi(next());
    else if (a == "--proto-dir") o.proto_dir = next();
    else if (a == "--data") o.data = next();
    else if (a == "--test-protos") o.test_protos = next();
    else if (a == "--stop-on-eof") o.stop_on_eof = true;
    else throw std::runtime_error("unknown argument " + a);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  try {
    Options o = parse(argc, argv);
    std::ifstream in(o.data);
    if (!in) throw std::runtime_error("cannot read " + o.data);
    nlohmann::json data = nlohmann::json::parse(in);

    std::vector<std::string> folders{o.proto_dir};
    if (!o.test_protos.empty()) folders.push_back(o.test_protos);
    api_service::ProtoCatalog protos(folders);
    protos.load("app_api.proto");
    if (!o.test_protos.empty()) protos.load("api_test.proto");

    api_service::MethodTable methods(protos.pool(), protos.factory());
    api_service::H2cGrpcServer server(methods);
    int port = server.listen(o.port);
    std::string self = "127.0.0.1:" + std::to_string(port);
    api_service::add_engine_methods(methods, data, self);
    if (!o.test_protos.empty()) api_service::add_test_methods(methods);

    if (o.stop_on_eof)
      std::thread([] {
        char buf[256];
        while (::read(0, buf, sizeof buf) > 0) {
        }
        std::_Exit(0);
      }).detach();
    std::printf("api-service listening on %s\n", self.c_str());
    std::fflush(stdout);
    server.serve();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "api-service: %s\n", e.what());
    return 1;
  }
}
