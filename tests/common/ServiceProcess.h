// A local service program started for a test suite: it gets the read end of
// a pipe as its standard input (so it stops when the test ends, however it
// ends) and tells its ports on the first lines of its standard output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

class ServiceProcess {
 public:
  // Starts program with args and reads `lines` lines of its output, each
  // ending in ":PORT"; throws when it does not start.
  ServiceProcess(const std::string& program, std::vector<std::string> args, int lines) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    for (int i = 0; i < lines; ++i) {
      std::string line;
      char c;
      while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
      auto colon = line.rfind(':');
      if (colon == std::string::npos) throw std::runtime_error(program + " did not start: " + line);
      ports_.push_back(std::stoi(line.substr(colon + 1)));
    }
    close(out[0]);
  }
  ~ServiceProcess() {
    close(stdin_);
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // The port of the i-th line.
  int port(size_t i = 0) const { return ports_.at(i); }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::vector<int> ports_;
};
