// A local service program started for a test suite: it gets the read end of
// a pipe as its standard input (so it stops when the test ends, however it
// ends) and tells its ports on the first lines of its standard output.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

struct ServiceLimits {
  std::string workdir;  // the service's working directory when set
  long open_files = 0;  // RLIMIT_NOFILE of the service when set
  // RLIMIT_NPROC of the service when set. Root ignores that limit, so a
  // service started by root then runs as a user id of its own, unused by
  // any other process (the limit counts all the user's processes).
  long processes = 0;
};

class ServiceProcess {
 public:
  using Limits = ServiceLimits;

  // Starts program with args and reads `lines` lines of its output, each
  // ending in ":PORT"; throws when it does not start.
  ServiceProcess(const std::string& program, std::vector<std::string> args, int lines, const Limits& limits = {}) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool own_user = limits.processes > 0 && geteuid() == 0;
    const uid_t uid = uid_t(61000 + getpid() % 4000);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot start " + program);
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      dup2(out[1], 1);
      dup2(in[0], 0);
      if (!limits.workdir.empty() && chdir(limits.workdir.c_str()) != 0) _exit(127);
      if (limits.open_files > 0) {
        rlimit r{rlim_t(limits.open_files), rlim_t(limits.open_files)};
        if (setrlimit(RLIMIT_NOFILE, &r) != 0) _exit(127);
      }
      if (limits.processes > 0) {
        rlimit r{rlim_t(limits.processes), rlim_t(limits.processes)};
        if (setrlimit(RLIMIT_NPROC, &r) != 0) _exit(127);
      }
      if (own_user && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0))
        _exit(127);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];
    for (int i = 0; i < lines; ++i) {
      std::string line;
      char c;
      while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
      auto colon = line.rfind(':');
      if (colon == std::string::npos) {
        close(out[0]);
        stop();
        throw std::runtime_error(program + " did not start: " + line);
      }
      ports_.push_back(std::stoi(line.substr(colon + 1)));
    }
    close(out[0]);
  }
  ~ServiceProcess() { stop(); }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The port of the i-th line.
  int port(size_t i = 0) const { return ports_.at(i); }

 private:
  void stop() {
    if (pid_ <= 0) return;
    close(stdin_);
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::vector<int> ports_;
};
