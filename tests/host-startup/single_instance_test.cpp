/*
 * Tests acquireSingleInstance by starting probe processes that take a named lock, print "ready"
 * and hold the lock until their input closes. A probe refused the lock prints "app is running..."
 * and exits with -1, which arrives as 255. The tests cover a second process, a killed holder, and
 * a second take within the same process. Names carry this process's id so separate runs do not
 * share a lock.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "single_instance.h"

extern char** environ;

namespace {

// A probe process with pipes on its standard streams.
class Probe {
 public:
  // Spawn actions run in order: each pipe end is copied onto 0, 1 or 2 first, and only then are
  // all six originals closed in the child. The parent closes the child's ends so it sees
  // end-of-file once the child exits.
  explicit Probe(const std::string& name) {
    int in[2], out[2], err[2];
    EXPECT_EQ(0, ::pipe(in));
    EXPECT_EQ(0, ::pipe(out));
    EXPECT_EQ(0, ::pipe(err));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::string program = PROBE;
    char* argv[] = {program.data(), const_cast<char*>(name.c_str()), nullptr};
    EXPECT_EQ(0, ::posix_spawn(&pid_, PROBE, &actions, nullptr, argv, environ));
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
  }
  // Input is closed first so the probe's read loop ends and the wait returns. A probe that has
  // already been waited on is not waited on again.
  ~Probe() {
    closeInput();
    if (pid_ > 0) finish();
    ::close(stdout_);
    ::close(stderr_);
  }

  // Reads one byte at a time up to a newline. An exit without output yields "".
  std::string readLine() {
    std::string line;
    char c;
    while (::read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void closeInput() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  void kill() { ::kill(pid_, SIGKILL); }
  // Waits for the end; the exit code (or 128 + signal).
  int finish() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A signalled end is reported as 128 + the signal, the same way shells do it. For example,
    // SIGKILL gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Reads until end-of-file, so it is called after finish, once the child's stderr has closed.
  std::string errors() {
    std::string all;
    char buf[256];
    ssize_t n;
    while ((n = ::read(stderr_, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
    return all;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
};

std::string uniqueName(const char* tag) { return std::string("QUILLMAR_TEST_") + tag + "_" + std::to_string(::getpid()); }

}  // namespace

TEST(SingleInstance, ASecondProcessIsTurnedAway) {
  const std::string name = uniqueName("second");
  Probe first(name);
  ASSERT_EQ("ready", first.readLine());

  Probe second(name);
  EXPECT_EQ("", second.readLine());
  // The low 8 bits of -1 give 255.
  EXPECT_EQ(255, second.finish());  // -1
  EXPECT_EQ("app is running...\n", second.errors());

  // The first one is unaffected and ends normally.
  first.closeInput();
  EXPECT_EQ(0, first.finish());
  EXPECT_EQ("", first.errors());

  // Once it is gone, the next start is the only one again.
  Probe third(name);
  EXPECT_EQ("ready", third.readLine());
}

// SIGKILL lets the probe run no cleanup at all, yet the name must be free for the next probe.
TEST(SingleInstance, AKilledProcessLeavesNoStaleLock) {
  const std::string name = uniqueName("killed");
  Probe first(name);
  ASSERT_EQ("ready", first.readLine());
  first.kill();
  EXPECT_EQ(128 + SIGKILL, first.finish());

  Probe next(name);
  EXPECT_EQ("ready", next.readLine());
}

TEST(SingleInstance, HeldForTheLifeOfTheProcess) {
  const std::string name = uniqueName("self");
  // Nothing here releases the lock, so this name stays taken for the rest of this test program,
  // while another name can still be taken.
  EXPECT_TRUE(acquireSingleInstance(name));
  EXPECT_FALSE(acquireSingleInstance(name));  // a second take, even from here
  Probe other(name);
  EXPECT_EQ(255, other.finish());
  EXPECT_TRUE(acquireSingleInstance(uniqueName("other")));
}
