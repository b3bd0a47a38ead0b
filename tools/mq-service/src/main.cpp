// mq-service: the message queue's HTTP service on loopback, for the client
// and its tests (see MqService.h for the routes and scripted failures).
//
//   mq-service [--port N] [--access-id ID] [--access-key KEY] [--delay-ms N]
//              [--refuse-containing TEXT] [--exam-spool DIR] [--stop-on-eof]
//
// --exam-spool DIR: the exams of received learning records are written
// there for the API stand-in (api-service --exam-spool DIR) to answer.
//
// Environment: MQ_SERVICE_PORT, MQ_SERVICE_ACCESS_ID, MQ_SERVICE_ACCESS_KEY.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "LoopbackServer.h"
#include "MqRequestCheck.h"
#include "MqService.h"

int main(int argc, char** argv) try {
  int port = std::stoi(envOr("MQ_SERVICE_PORT", "0"));
  mq_service::Credentials credentials{envOr("MQ_SERVICE_ACCESS_ID", "quillmar-local"),
                                      envOr("MQ_SERVICE_ACCESS_KEY", "quillmar-local-secret")};
  int delayMs = 3000;
  bool stopOnEof = false;
  std::string refuseMarker, examSpool;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--port") port = std::stoi(next());
    else if (a == "--access-id") credentials.accessId = next();
    else if (a == "--access-key") credentials.accessKey = next();
    else if (a == "--delay-ms") delayMs = std::stoi(next());
    else if (a == "--refuse-containing") refuseMarker = next();
    else if (a == "--exam-spool") examSpool = next();
    else if (a == "--stop-on-eof") stopOnEof = true;
    else throw std::runtime_error("unknown argument " + a);
  }
  if (!mq_service::knownAnswerHolds()) {
    std::fprintf(stderr, "mq-service: the signature does not match its known answer\n");
    return 1;
  }
  httplib::Server server;
  mq_service::MqService service(credentials, std::chrono::milliseconds(delayMs));
  service.refusePayloadsContaining(refuseMarker);
  if (!examSpool.empty()) {
    std::filesystem::create_directories(examSpool);
    service.spoolExamsTo(examSpool);
  }
  service.install(server);
  return runLoopbackServer(server, "mq-service", port, stopOnEof);
} catch (const std::exception& e) {
  std::fprintf(stderr, "mq-service: %s\n", e.what());
  return 2;
}
