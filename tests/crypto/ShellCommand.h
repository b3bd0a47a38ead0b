#pragma once

#include <string>

namespace crypto_test {

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};

// Runs a command line through /bin/sh and captures what it prints.
CommandResult runCommand(const std::string& command);

// A folder under the system temp dir, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path(const std::string& name) const;
  std::string write(const std::string& name, const std::string& bytes) const;  // returns the path
  std::string read(const std::string& name) const;

 private:
  std::string root_;
};

// Runs the command, fails the current test on a non-zero exit and returns
// the file that the command wrote (out names it inside dir).
std::string outputOf(const TempDir& dir, const std::string& command, const std::string& out);

std::string hex(const std::string& bytes);

// Deterministic bytes of every value, NULs included.
std::string sampleBytes(size_t length, unsigned seed = 1);

}  // namespace crypto_test
