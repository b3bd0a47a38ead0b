#include "ProcessControl.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "FileUtil.h"

extern char** environ;

const char* const kClientProgram = "QUILLMAR.exe";

namespace {

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path of the process's executable; empty when the link is hidden
// (another user's process). An updated client still running its replaced
// file reads "X (deleted)", which is still that client.
std::string executablePath(const std::string& procDir) {
  std::vector<char> target(PATH_MAX + 1);
  const ssize_t n = ::readlink((procDir + "/exe").c_str(), target.data(), PATH_MAX);
  if (n <= 0) return std::string();
  std::string path(target.data(), static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

// The file name of the process's executable. Other users' processes hide
// the exe link, so their first command-line word stands in.
std::string executableName(const std::string& procDir) {
  const std::string path = executablePath(procDir);
  if (!path.empty()) return baseName(path);
  std::ifstream cmdline(procDir + "/cmdline", std::ios::binary);
  std::string first;
  std::getline(cmdline, first, '\0');
  return baseName(first);
}

bool allDigits(const char* text) {
  if (!*text) return false;
  for (; *text; ++text)
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  return true;
}

// The first process whose /proc folder satisfies matches; -1 for none, 0
// when the table cannot be read.
template <class Matches>
int findFirst(const std::string& procRoot, Matches matches) {
  DIR* dir = ::opendir(procRoot.c_str());
  if (!dir) return 0;
  int found = -1;
  while (const dirent* entry = ::readdir(dir)) {
    if (!allDigits(entry->d_name)) continue;
    const long pid = std::strtol(entry->d_name, nullptr, 10);
    if (pid <= 0 || pid > INT_MAX) continue;
    if (matches(procRoot + "/" + entry->d_name)) {
      found = static_cast<int>(pid);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// An empty name or one with a folder can never be an executable's file name.
bool plainFileName(const std::string& name) {
  return !name.empty() && name.size() <= NAME_MAX && name.find('/') == std::string::npos;
}

}  // namespace

int findProcess(const std::string& name, const std::string& procRoot) {
  if (!plainFileName(name)) return -1;
  return findFirst(procRoot, [&](const std::string& procDir) { return executableName(procDir) == name; });
}

int findInstalledProcess(const std::string& name, const std::string& procRoot) {
  const std::string directory = FileUtil::currentDirectory();
  if (!plainFileName(name) || directory.empty()) return -1;
  const std::string installed = directory + "/" + name;
  return findFirst(procRoot, [&](const std::string& procDir) { return executablePath(procDir) == installed; });
}

bool killProcess(int pid) {
  if (pid <= 0) return false;
  if (::kill(pid, SIGKILL) != 0) return false;
  // SIGKILL only starts the end: until the process has let go of its
  // program it is still found as running, and a client started right after
  // would be skipped as already there. Wait for that, up to 5 s.
  const std::string procDir = "/proc/" + std::to_string(pid);
  for (int i = 0; i < 500 && !executablePath(procDir).empty(); ++i) ::usleep(10000);
  return true;
}

bool startMainProgram(const std::string& name) {
  if (findInstalledProcess(name) != -1) return true;
  const std::string directory = FileUtil::currentDirectory();
  if (directory.empty()) return false;
  const std::string path = directory + "/" + name;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  // The client inherits no descriptors, signal mask or dispositions of the
  // web process it is started from, and gets a session of its own.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  ::posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t child = 0;
  const bool started = ::posix_spawn(&child, path.c_str(), &actions, &attributes, argv, environ) == 0;
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  return started;
}
