// Starts the local api-service on a free loopback port for a test suite and
// stops it at the end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

class ApiServiceProcess {
 public:
  ApiServiceProcess() {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The service stops when this end closes, also when the test dies.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    std::vector<std::string> args = {QM_API_SERVICE_BIN, "--port", "0", "--proto-dir", QM_PROTO_DIR,
                                     "--test-protos", QM_TEST_PROTO_DIR, "--stop-on-eof"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, QM_API_SERVICE_BIN, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];
    if (rc != 0) throw std::runtime_error("cannot start api-service");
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

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int stdin_ = -1;
};
