/*
 * Test helpers shared by the crypto tests: a shell runner that gathers a command's combined output
 * and exit status, a temporary folder made with mkdtemp and deleted recursively on destruction,
 * and hex formatting plus a seeded byte generator. outputOf ties these together: it runs a command
 * that writes a file into a TempDir, records a non-zero exit as a test failure and returns that
 * file's bytes.
 */
#include "ShellCommand.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace crypto_test {

CommandResult runCommand(const std::string& command) {
  CommandResult result;
  // Redirecting standard error into the pipe puts error text in output; a popen failure leaves
  // exitCode at -1 and output empty.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  // A command ended by a signal also reports -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-crypto-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable NUL-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form keeps the destructor from throwing.
  std::filesystem::remove_all(root_, ignored);
}

std::string TempDir::path(const std::string& name) const { return root_ + "/" + name; }

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream file(path(name), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path(name);
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream file(path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string outputOf(const TempDir& dir, const std::string& command, const std::string& out) {
  const CommandResult result = runCommand(command);
  EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
  return dir.read(out);
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

std::string sampleBytes(size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (size_t i = 0; i < length; ++i) {
    state = state * 1103515245u + 12345u;
    // Each byte takes bits 16 to 23 of the state after one linear congruential step; the same seed
    // always gives the same bytes.
    bytes[i] = static_cast<char>(state >> 16);
  }
  return bytes;
}

}  // namespace crypto_test
