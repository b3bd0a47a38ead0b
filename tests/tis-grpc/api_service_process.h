// Starts the local api-service on a free loopback port for a test suite and
// stops it at the end.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

class ApiServiceProcess {
 public:
  struct Options {
    std::vector<std::string> extra_args;
    long open_files = 0;         // RLIMIT_NOFILE of the service when set
    // RLIMIT_NPROC of the service when set. Root ignores that limit, so a
    // service started by root then runs as a user id of its own, unused by
    // any other process (the limit counts all the user's processes).
    long processes = 0;
    bool default_data = false;  // no --proto-dir: the service's own copy, found from "/"
  };

  ApiServiceProcess() : ApiServiceProcess(Options{}) {}
  explicit ApiServiceProcess(const Options& o) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args = {QM_API_SERVICE_BIN, "--port", "0", "--test-protos", QM_TEST_PROTO_DIR,
                                     "--stop-on-eof"};
    if (!o.default_data) args.insert(args.end(), {"--proto-dir", QM_PROTO_DIR});
    args.insert(args.end(), o.extra_args.begin(), o.extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    bool own_user = o.processes > 0 && geteuid() == 0;
    uid_t uid = uid_t(61000 + getpid() % 4000);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot start api-service");
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      dup2(out[1], 1);
      // The service stops when this end closes, also when the test dies.
      dup2(in[0], 0);
      if (o.default_data && chdir("/") != 0) _exit(127);
      if (o.open_files > 0) {
        rlimit r{rlim_t(o.open_files), rlim_t(o.open_files)};
        if (setrlimit(RLIMIT_NOFILE, &r) != 0) _exit(127);
      }
      if (o.processes > 0) {
        rlimit r{rlim_t(o.processes), rlim_t(o.processes)};
        if (setrlimit(RLIMIT_NPROC, &r) != 0) _exit(127);
      }
      if (own_user && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0))
        _exit(127);
      execv(QM_API_SERVICE_BIN, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];
    // First line: "api-service listening on 127.0.0.1:PORT".
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    auto colon = line.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("api-service did not start: " + line);
    port_ = std::stoi(line.substr(colon + 1));
  }
  ~ApiServiceProcess() {
    close(stdin_);
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  ApiServiceProcess(const ApiServiceProcess&) = delete;
  ApiServiceProcess& operator=(const ApiServiceProcess&) = delete;

  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int stdin_ = -1;
};
