#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "LauncherWindowFunctions.h"
#include "ProcessControl.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

// Real processes under names of their own: copies of sleep in a private
// folder, named per test run so other runs on the machine never match.
class ProcessControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("process-control-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    tag_ = std::to_string(::getpid());
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir_);
  }
  // Starts a copy of sleep called name; its pid.
  pid_t spawnNamed(const std::string& name) {
    const fs::path exe = dir_ / name;
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    char seconds[] = "600";  // ended by the test, long before
    char* argv[] = {const_cast<char*>(exe.c_str()), seconds, nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    children_.push_back(pid);
    waitUntil([&] { return findProcess(name) == pid; });
    return pid;
  }
  template <class Done>
  static void waitUntil(Done done) {
    // Up to 20 s: a loaded machine (or a sanitizer build) walks /proc slowly.
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  fs::path dir_;
  std::string tag_;
  std::vector<pid_t> children_;
};

TEST_F(ProcessControlTest, LookUpMatchesTheWholeExecutableNameExactly) {
  const std::string name = "QuillmarProbe" + tag_ + ".exe";  // over 15 characters
  const pid_t longer = spawnNamed(name + "x");
  // Same 15-character kernel command name, different file: not a match.
  EXPECT_EQ(findProcess(name), -1);
  const pid_t exact = spawnNamed(name);
  EXPECT_EQ(findProcess(name), exact);
  EXPECT_EQ(findProcess(name + "x"), longer);

  struct Case {
    std::string name;
    const char* why;
  };
  for (const Case& c : {Case{"quillmarprobe" + tag_ + ".exe", "case differs"},
                        Case{name.substr(0, 15), "only the kernel's short name"}, Case{"", "empty"},
                        Case{(dir_ / name).string(), "a path, not a file name"}}) {
    EXPECT_EQ(findProcess(c.name), -1) << c.why;
  }
}

TEST_F(ProcessControlTest, AReplacedExecutableStillNamesItsProcess) {
  const std::string name = "QuillmarOld" + tag_ + ".exe";
  const pid_t pid = spawnNamed(name);
  fs::remove(dir_ / name);  // the update renamed a new file over it
  EXPECT_EQ(findProcess(name), pid);
}

TEST_F(ProcessControlTest, AnUnreadableProcessTableCountsAsRunning) {
  EXPECT_EQ(findProcess("anything.exe", (dir_ / "no-proc").string()), 0);
}

TEST_F(ProcessControlTest, KillEndsARealChildAndRefusesGroupPids) {
  const std::string name = "QuillmarKill" + tag_ + ".exe";
  const pid_t pid = spawnNamed(name);
  ASSERT_TRUE(killProcess(findProcess(name)));
  // Gone as soon as the kill returns, not reaped yet: a start may follow at once.
  EXPECT_EQ(findProcess(name), -1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  children_.clear();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(findProcess(name), -1);

  // 0 and -1 would signal our own group or every process we may reach.
  EXPECT_FALSE(killProcess(0));
  EXPECT_FALSE(killProcess(-1));
  // A pid that is gone: the failure is reported.
  EXPECT_FALSE(killProcess(pid));
}

TEST_F(ProcessControlTest, StartRunsTheProgramOfTheWorkingDirectoryOnce) {
  const std::string name = "QuillmarStart" + tag_ + ".exe";
  const fs::path marker = dir_ / "started";
  fs::copy_file(PROCESS_PROBE, dir_ / name);
  ::setenv("PROCESS_PROBE_MARKER", marker.c_str(), 1);
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);

  EXPECT_FALSE(startMainProgram("missing" + tag_ + ".exe"));
  ASSERT_TRUE(startMainProgram(name));
  int pid = -1;
  waitUntil([&] { return fs::exists(marker) && (pid = findProcess(name)) > 0; });
  ASSERT_GT(pid, 0);
  children_.push_back(pid);
  // While it runs a second start starts nothing.
  EXPECT_TRUE(startMainProgram(name));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  fs::current_path(previous);
  ::unsetenv("PROCESS_PROBE_MARKER");

  std::ifstream in(marker);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, (dir_ / name).string() + " 0");  // absolute path, no arguments
  EXPECT_FALSE(std::getline(in, line)) << "started twice: " << line;
}

// The window's process functions see only the installation's own client:
// the program of that name in the working directory, never one of the same
// name run from elsewhere (another installation, another user).
TEST_F(ProcessControlTest, TheWindowOffersItsOwnTableOnly) {
  const std::string name = "QuillmarView" + tag_ + ".exe";
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::copy_file("/bin/sleep", elsewhere / name);
  std::string program = (elsewhere / name).string();
  char seconds[] = "600";  // ended by the test, long before
  char* argv[] = {program.data(), seconds, nullptr};
  pid_t other = 0;
  ASSERT_EQ(::posix_spawn(&other, argv[0], nullptr, nullptr, argv, environ), 0);
  children_.push_back(other);
  waitUntil([&] { return findProcess(name) == other; });
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(findInstalledProcess(name), -1);
  const pid_t pid = spawnNamed(name);
  EXPECT_EQ(findInstalledProcess(name), pid);
  WindowScriptServices services(launcherWindowOptions(std::make_shared<ProcessControl>()));
  const auto call = [&](const std::string& function, std::vector<engine::value> args, engine::value& result) {
    return services.onScriptCall(function, args.data(), args.size(), result);
  };
  engine::value result;
  ASSERT_TRUE(call("appIsRunning", {engine::value(name)}, result));
  EXPECT_TRUE(result.get_bool());
  ASSERT_TRUE(call("appIsRunning", {engine::value("quillmarview" + tag_ + ".exe")}, result));
  EXPECT_FALSE(result.get_bool());

  ASSERT_TRUE(call("killApp", {engine::value(name)}, result));
  EXPECT_TRUE(result.get_bool());
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
  ASSERT_TRUE(call("killApp", {engine::value(name)}, result));
  EXPECT_FALSE(result.get_bool());
  fs::current_path(previous);
  // The other one was left alone.
  EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0);
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);

  // The client's other functions and forms are not this window's.
  for (const auto& [function, argc] : std::vector<std::pair<std::string, size_t>>{
           {"threadTask", 2}, {"minimize", 0}, {"addTimer", 3}, {"globalConfig", 0}, {"appIsRunning", 0},
           {"killApp", 2}, {"runProcess", 1}, {"runUpdate", 0}, {"fullscreen", 1}}) {
    result = engine::value(7);
    EXPECT_FALSE(call(function, std::vector<engine::value>(argc), result)) << function << "/" << argc;
    EXPECT_EQ(result.get_int(), 7);
  }
  // The pages' file functions aside, in the table's order.
  auto names = services.functionNames();
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("file", 0) == 0; }),
              names.end());
  names.resize(11);
  EXPECT_EQ(names, (std::vector<std::string>{"close", "move", "transparent", "home", "desktopDir", "threadTask",
                                             "appIsRunning", "killApp", "runProcess", "onlineConfigAddress",
                                             "runUpdate"}));
}

}  // namespace
