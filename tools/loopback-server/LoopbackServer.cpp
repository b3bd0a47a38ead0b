#include "LoopbackServer.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
httplib::Server* running = nullptr;
void stopOnSignal(int) {
  if (running) running->stop();
}
}  // namespace

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

int runLoopbackServer(httplib::Server& server, const std::string& name, int port, bool stopOnEof) {
  // Answers go out as soon as written (headers and body are separate writes).
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(10000);
  // Every open keep-alive connection holds a worker. httplib's default pool
  // follows the core count (8 on a small machine), so a client's idle
  // connections could make a test's own query wait out the keep-alive time.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d\n", name.c_str(), port);
    return 1;
  }
  std::printf("%s listening on 127.0.0.1:%d\n", name.c_str(), bound);
  std::fflush(stdout);
  running = &server;
  signal(SIGTERM, stopOnSignal);
  signal(SIGINT, stopOnSignal);
  signal(SIGPIPE, SIG_IGN);
  if (stopOnEof) {
    std::thread([&server] {
      char c;
      while (read(0, &c, 1) > 0) {
      }
      server.stop();
    }).detach();
  }
  server.listen_after_bind();
  return 0;
}
