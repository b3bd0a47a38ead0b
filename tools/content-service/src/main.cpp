// content-service: plays the HTTP side of the client on loopback (content
// downloads, line streams, test answers), over HTTP and, given a
// certificate, over HTTPS too. Prints one line per listener first:
//   content-service listening on 127.0.0.1:PORT
//   content-service tls on 127.0.0.1:PORT
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "answers.h"
#include "request_log.h"

namespace {

struct Options {
  int port = 0;
  int tlsPort = -1;  // no TLS listener
  std::string cert, key, files;
  bool stopOnEof = false;
};

const char* env(const char* name) { return std::getenv(name); }

Options parseOptions(int argc, char** argv) {
  Options o;
  if (env("CONTENT_SERVICE_PORT")) o.port = std::atoi(env("CONTENT_SERVICE_PORT"));
  if (env("CONTENT_SERVICE_TLS_PORT")) o.tlsPort = std::atoi(env("CONTENT_SERVICE_TLS_PORT"));
  if (env("CONTENT_SERVICE_CERT")) o.cert = env("CONTENT_SERVICE_CERT");
  if (env("CONTENT_SERVICE_KEY")) o.key = env("CONTENT_SERVICE_KEY");
  if (env("CONTENT_SERVICE_FILES")) o.files = env("CONTENT_SERVICE_FILES");
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "content-service: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--port") o.port = std::stoi(next());
    else if (a == "--tls-port") o.tlsPort = std::stoi(next());
    else if (a == "--cert") o.cert = next();
    else if (a == "--key") o.key = next();
    else if (a == "--files") o.files = next();
    else if (a == "--stop-on-eof") o.stopOnEof = true;
    else {
      std::fprintf(stderr,
                   "usage: content-service [--port N] [--tls-port N --cert PEM --key PEM] [--files DIR] "
                   "[--stop-on-eof]\n");
      std::exit(2);
    }
  }
  return o;
}

// Enough workers for stalled and trickled answers held open side by side.
void configure(httplib::Server& server, RequestLog& log, const std::string& files) {
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_keep_alive_max_count(1000);
  // Headers and body go out in separate writes; without this the body waits
  // for the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  addAnswers(server, log, files);
}

int bindLoopback(httplib::Server& server, int port, const char* what) {
  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "content-service: cannot listen on 127.0.0.1:%d\n", port);
    std::exit(1);
  }
  std::printf("content-service %s on 127.0.0.1:%d\n", what, bound);
  std::fflush(stdout);
  return bound;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parseOptions(argc, argv);
  RequestLog log;
  httplib::Server plain;
  configure(plain, log, options.files);
  bindLoopback(plain, options.port, "listening");

  std::unique_ptr<httplib::SSLServer> tls;
  if (options.tlsPort >= 0) {
    tls = std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
    if (!tls->is_valid()) {
      std::fprintf(stderr, "content-service: cannot use certificate %s and key %s\n", options.cert.c_str(),
                   options.key.c_str());
      return 1;
    }
    configure(*tls, log, options.files);
    bindLoopback(*tls, options.tlsPort, "tls");
  }

  std::thread tlsThread;
  if (tls) tlsThread = std::thread([&] { tls->listen_after_bind(); });
  std::thread eofWatch;
  if (options.stopOnEof) {
    eofWatch = std::thread([&] {
      char c;
      while (read(0, &c, 1) > 0) {
      }
      plain.stop();
      if (tls) tls->stop();
    });
  }
  plain.listen_after_bind();
  if (tls) {
    tls->stop();
    tlsThread.join();
  }
  if (eofWatch.joinable()) eofWatch.join();
  return 0;
}
