#include "run_ruvo.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "json_escape.h"
#include "settings_text.h"
#include "sockets.h"

#ifndef RUVO_BINARY
#error "RUVO_BINARY must name the ruvo binary that this build makes"
#endif

namespace ruvo::test {

namespace {

using Clock = std::chrono::steady_clock;

// After a kill, the pipes close at once unless something else holds them; do not wait for ever.
constexpr std::chrono::milliseconds kDrainAfterKill{2000};

// Owns the three pipe ends the parent keeps; -1 marks a closed end.
struct ChildPipes {
  int in = -1;
  int out = -1;
  int err = -1;
  ~ChildPipes() {
    for (int fd : {in, out, err}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

void closeEnd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::vector<std::string> childEnvironment(const RunOptions& options) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  if (!options.homeUnset) env.push_back("HOME=" + options.home);
  if (options.refuseOffMachine) {
    env.insert(env.end(), offMachineRefused().begin(), offMachineRefused().end());
  }
  // Under qemu-user a limit on the process would bind the emulator, whose own allocations then
  // fail before ruvo's do: the emulated program gets an address space of that size instead.
  if (options.addressSpace != 0 && targetIsEmulated()) {
    env.push_back("QEMU_RESERVED_VA=" + std::to_string(options.addressSpace));
  }
  for (const std::string& entry : options.extraEnv) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
    env.push_back(entry);
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// dup2 onto itself would keep the close-on-exec flag, which only happens when the test process
// runs with a standard descriptor closed.
bool moveTo(int fd, int target) {
  return fd == target ? ::fcntl(fd, F_SETFD, 0) == 0 : ::dup2(fd, target) == target;
}

// How the child's process starts, beside its arguments and environment.
struct ChildSetup {
  const char* workDir;
  rlim_t addressSpace;
  bool pipeSignalIgnored;
  bool pipeSignalBlocked;
  bool stdoutClosed;
  const char* stdoutPath;  ///< nullptr: the pipe
};

// Standard output as the run asks: the pipe, none at all, or a file.
bool setUpStdout(const int (&out)[2], const ChildSetup& setup) {
  if (setup.stdoutClosed) {
    ::close(1);
    return true;
  }
  if (setup.stdoutPath == nullptr) return moveTo(out[1], 1);
  const int fd = ::open(setup.stdoutPath, O_WRONLY | O_CLOEXEC);
  return fd >= 0 && moveTo(fd, 1);
}

// Runs in the forked child of a threaded process: async-signal-safe calls only.
[[noreturn]] void execChild(const int (&in)[2], const int (&out)[2], const int (&err)[2],
                            const ChildSetup& setup, char* const* argv, char* const* envp) {
  if (!moveTo(in[0], 0) || !moveTo(err[1], 2) || !setUpStdout(out, setup)) ::_exit(127);
  ::close_range(3, ~0U, 0);
  sigset_t mask;
  ::sigemptyset(&mask);
  if (setup.pipeSignalBlocked) ::sigaddset(&mask, SIGPIPE);
  // A blocked signal survives execve, and so does an ignored one: the child gets the defaults
  // unless asked otherwise.
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  ::signal(SIGPIPE, setup.pipeSignalIgnored ? SIG_IGN : SIG_DFL);
  const char* workDir = setup.workDir;
  const rlim_t addressSpace = setup.addressSpace;
  ::setpgid(0, 0);  // its own group, so a kill at the limit reaches what it started
  if (workDir != nullptr && ::chdir(workDir) != 0) ::_exit(127);
  if (addressSpace != 0) {
    const rlimit limit{addressSpace, addressSpace};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
  }
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

std::string argv0(const RunOptions& options) {
  return options.binary.empty() ? ruvoBinary() : options.binary;
}

bool makePipe(int (&ends)[2]) { return ::pipe2(ends, O_CLOEXEC) == 0; }

pid_t spawn(const std::vector<std::string>& args, const RunOptions& options, ChildPipes& pipes) {
  std::vector<std::string> argStrings = options.launcher;
  argStrings.push_back(argv0(options));
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = childEnvironment(options);
  std::vector<char*> argv = pointers(argStrings);
  std::vector<char*> envp = pointers(envStrings);
  const ChildSetup setup{options.workDir.empty() ? nullptr : options.workDir.c_str(),
                         targetIsEmulated() ? 0 : options.addressSpace,
                         options.pipeSignalIgnored,
                         options.pipeSignalBlocked,
                         options.stdoutClosed,
                         options.stdoutPath.empty() ? nullptr : options.stdoutPath.c_str()};

  int in[2], out[2], err[2];
  if (!makePipe(in)) return -1;
  if (!makePipe(out)) return ::close(in[0]), ::close(in[1]), -1;
  if (!makePipe(err)) return ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]), -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    execChild(in, out, err, setup, argv.data(), envp.data());
  }
  if (pid > 0) ::setpgid(pid, pid);  // also here, so a kill(-pid) can never miss the group
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  pipes.in = in[1];
  pipes.out = out[0];
  pipes.err = err[0];
  if (pid < 0) return -1;
  ::fcntl(pipes.in, F_SETFL, ::fcntl(pipes.in, F_GETFL) | O_NONBLOCK);
  return pid;
}

// Appends what `fd` has to `sink` (or only counts it, without `keep`); closes it at end of file.
void drain(int& fd, std::string& sink, bool keep = true, std::size_t* count = nullptr) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    if (keep) sink.append(buffer, static_cast<std::size_t>(n));
    if (count != nullptr) *count += static_cast<std::size_t>(n);
  } else if (n == 0 || errno != EINTR) {
    closeEnd(fd);
  }
}

// Writes what the pipe takes now; closes the end when all is written or the child stopped reading.
void feed(int& fd, std::string_view& pending, bool closeWhenDone) {
  if (!pending.empty()) {
    const ssize_t n = ::write(fd, pending.data(), pending.size());
    if (n > 0) {
      pending.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno != EAGAIN && errno != EINTR) {
      closeEnd(fd);
      return;
    }
  }
  if (pending.empty() && closeWhenDone) closeEnd(fd);
}

int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// Moves bytes until stdout and stderr are closed, killing the child at the deadline.
void exchange(pid_t pid, ChildPipes& pipes, const RunOptions& options, Clock::time_point deadline,
              RunResult& result) {
  std::string_view pending = options.stdinBytes;
  if (pending.empty() && options.closeStdin) closeEnd(pipes.in);
  while (pipes.out >= 0 || pipes.err >= 0) {
    pollfd fds[3] = {{pipes.out, POLLIN, 0},
                     {pipes.err, POLLIN, 0},
                     {pending.empty() ? -1 : pipes.in, POLLOUT, 0}};
    const int ready = ::poll(fds, 3, millisecondsUntil(deadline));
    if (ready == 0) {
      if (result.timedOut) break;
      ::kill(-pid, SIGKILL);
      result.timedOut = true;
      deadline = Clock::now() + kDrainAfterKill;
      continue;
    }
    if (ready < 0) continue;
    if (fds[0].revents != 0) {
      const std::size_t before = result.outBytes;
      drain(pipes.out, result.out, options.keepOut, &result.outBytes);
      if (options.onOut && options.keepOut && result.outBytes > before) options.onOut(result.out);
      if (options.closeOutAfter != 0 && result.outBytes >= options.closeOutAfter) {
        closeEnd(pipes.out);
      }
      if (!options.closeOutAfterText.empty() &&
          result.out.find(options.closeOutAfterText) != std::string::npos) {
        closeEnd(pipes.out);
      }
    }
    if (fds[1].revents != 0) drain(pipes.err, result.err);
    if (fds[2].revents != 0) feed(pipes.in, pending, options.closeStdin);
  }
}

// The child may outlive its output (it can close its own descriptors), so the wait is bounded too.
void waitForExit(pid_t pid, Clock::time_point deadline, RunResult& result) {
  int status = 0;
  pid_t done = 0;
  rusage usage{};
  while ((done = ::wait4(pid, &status, WNOHANG, &usage)) == 0 && Clock::now() < deadline) {
    ::usleep(1000);
  }
  if (done == 0) {
    ::kill(-pid, SIGKILL);
    result.timedOut = true;
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
  }
  result.peakMemoryKb = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitCode = -1;
    result.signal = WTERMSIG(status);
  }
}

}  // namespace

const std::vector<std::string>& offMachineRefused() {
  static const std::vector<std::string> variables = [] {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(closedPort());
    std::vector<std::string> v;
    for (const char* name : {"HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy"}) {
      v.push_back(std::string(name) + "=" + proxy);
    }
    return v;
  }();
  return variables;
}

namespace {

// Before any test runs: whatever the tests start through a shell inherits the refusing proxy.
[[maybe_unused]] const bool kRefusedInOwnEnvironment = [] {
  for (const std::string& entry : offMachineRefused()) {
    const std::size_t eq = entry.find('=');
    ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
  return true;
}();

}  // namespace

namespace {

// What the tests run: the ruvo that this build makes, or the binary of another build that the file
// named by RUVO_E2E_TARGET describes (ctest sets it for a suite run against ruvo.exe under wine or
// a Linux build from elsewhere). Its lines are key=value: binary (what the tests start), program
// (the file it starts, where binary is a wrapper), emulator, system (linux or windows) and
// emulated (0 or 1).
struct Target {
  std::string binary = RUVO_BINARY;
  std::string program = RUVO_BINARY;
  std::string emulator;
  bool windows = false;
  bool emulated = false;
};

Target readTarget(const char* file) {
  Target target;
  std::ifstream in(file);
  std::string line;
  std::size_t known = 0;
  while (in && std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    const std::string key = line.substr(0, eq), value = eq == line.npos ? "" : line.substr(eq + 1);
    if (key == "binary") target.binary = value, ++known;
    if (key == "program") target.program = value, ++known;
    if (key == "emulator") target.emulator = value, ++known;
    if (key == "system") target.windows = value == "windows", ++known;
    if (key == "emulated") target.emulated = value == "1", ++known;
  }
  if (known != 5) {
    // Tests against the wrong binary would pass or fail for nothing: stop before any runs.
    std::fprintf(stderr, "RUVO_E2E_TARGET=%s: not a target description\n", file);
    std::exit(2);
  }
  return target;
}

const Target& target() {
  static const Target described = [] {
    const char* file = std::getenv("RUVO_E2E_TARGET");
    return file != nullptr && *file != '\0' ? readTarget(file) : Target{};
  }();
  return described;
}

}  // namespace

std::string ruvoBinary() { return target().binary; }

std::string targetProgram() { return target().program; }

std::string targetEmulator() { return target().emulator; }

bool targetIsWindows() { return target().windows; }

bool targetIsEmulated() { return target().emulated; }

std::string shownPath(const std::string& path) {
  if (!targetIsWindows()) return path;
  std::string shown = "Z:" + path;
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

namespace {

RunResult runOnce(const std::vector<std::string>& args, const RunOptions& options) {
  // A child that stops reading its input must not kill the test with SIGPIPE.
  static const bool pipeSignalIgnored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)pipeSignalIgnored;
  RunResult result;
  ChildPipes pipes;
  const Clock::time_point deadline = Clock::now() + options.limit;
  const pid_t pid = spawn(args, options, pipes);
  if (pid < 0) {
    result.err = "runRuvo: cannot start " + argv0(options);
    return result;
  }
  exchange(pid, pipes, options, deadline, result);
  closeEnd(pipes.in);
  waitForExit(pid, result.timedOut ? Clock::now() : deadline, result);
  return result;
}

}  // namespace

// Under wine a program now and then fails to start at all: status 127, nothing written. ruvo
// itself never ends with 127, so such a run never began, and it is started once more.
RunResult runRuvo(const std::vector<std::string>& args, const RunOptions& options) {
  RunResult result = runOnce(args, options);
  const bool neverStarted =
      result.exitCode == 127 && result.outBytes == 0 && result.out.empty() && result.err.empty();
  if (targetIsWindows() && neverStarted) result = runOnce(args, options);
  return result;
}

void writeSettings(const TempDir& home, const std::string& baseUrl, const std::string& apiKey,
                   const std::string& model) {
  home.write(".ruvo/config.json",
             settingsText(jsonEscaped(baseUrl), jsonEscaped(apiKey), jsonEscaped(model)));
}

}  // namespace ruvo::test
