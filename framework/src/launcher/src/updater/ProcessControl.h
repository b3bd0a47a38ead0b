// Finding, ending and starting the client process by its executable's file
// name, over /proc. The window functions reach it through ProcessControl so
// tests can stand in for the system.
#pragma once

#include <string>

// The client program the updater finds, ends and starts.
extern const char* const kClientProgram;

// Process id of the first process whose executable file is called exactly
// name (case-sensitive, the whole name: the kernel's 15-character command
// name is not enough); -1 when none runs; 0 when the process table cannot be
// read at all, which callers treat as running.
int findProcess(const std::string& name, const std::string& procRoot = "/proc");

// Process id of the first process running the installation's own copy of
// the program: the file called name in the working directory (also after an
// update renamed a new file over it). A client of another installation or
// another user on the same machine is never this one. -1 when none runs; 0
// when the process table cannot be read at all.
int findInstalledProcess(const std::string& name, const std::string& procRoot = "/proc");

// Ends the process (SIGKILL); false for a pid of 0 or below (they name
// process groups, not one process) and when the signal cannot be sent.
bool killProcess(int pid);

// Starts the executable called name in the working directory, by its absolute
// path and without arguments, unless the installation's copy already runs
// (then true, nothing started). False when the file is missing or cannot be
// started.
bool startMainProgram(const std::string& name);

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  virtual int find(const std::string& name) { return findInstalledProcess(name); }
  virtual bool kill(int pid) { return killProcess(pid); }
  virtual bool start(const std::string& name) { return startMainProgram(name); }
};
