/*
 * Runs a server program as a child process for a test: start() spawns it, awaitListening() polls
 * its port until a connection succeeds, and the destructor kills and reaps it. They share pid_,
 * which is positive only while a child is left to reap.
 */
#include "daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "sockets.h"

extern char** environ;

namespace ruvo::test {
namespace {

// The pointers lead into `texts`, which must outlive the result unchanged; the closing null marks
// the end of argv and envp for posix_spawnp().
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

bool accepts(int port) {
  const int fd = connectLoopback(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

}  // namespace

bool Daemon::start(std::vector<std::string> args, std::vector<std::string> extraEnv, bool quiet) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> argv = pointersTo(args);
  std::vector<char*> envp = pointersTo(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) pid_ = -1;
  return spawned == 0;
}

bool Daemon::awaitListening(int port, int tries) {
  for (int i = 0; i < tries && pid_ > 0; ++i) {
    if (accepts(port)) return true;
    int status = 0;
    // WNOHANG gives 0 while the child runs. Its pid means it has ended and is now reaped, so pid_
    // is cleared lest the destructor signal a reused number.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

Daemon::~Daemon() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

}  // namespace ruvo::test
