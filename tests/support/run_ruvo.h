#pragma once
// Runs the built ruvo binary as a child process with a chosen HOME, arguments and standard input,
// and collects what it wrote. Bounded: a run that outlives its limit is killed.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace ruvo::test {

struct RunOptions {
  std::string home;        ///< HOME for the child; the rest of the environment is cleaned
  bool homeUnset = false;  ///< no HOME at all (`home` is then not used)
  std::string stdinBytes;  ///< written to the child's standard input, which is then closed
  bool closeStdin = true;
  std::vector<std::string> extraEnv;  ///< "NAME=value"
  std::string workDir;                ///< "" keeps the current directory
  std::chrono::milliseconds limit{30000};
  bool keepOut = true;  ///< false: standard output is only counted (huge answers)
  /// Bytes of address space the child may use (under qemu-user: the emulated program's, the
  /// emulator's own not counted); 0: no limit.
  std::size_t addressSpace = 0;
  std::string binary;  ///< the program to run; "" runs ruvoBinary()
  /// Called with everything on standard output so far, each time more of it has arrived (with
  /// keepOut), so a test can act on what the reader of the output has seen.
  std::function<void(const std::string& out)> onOut;
  /// Once this many bytes of standard output have arrived, the reader goes away: the parent closes
  /// its end of the pipe, as `| head -c N` does. 0: it reads to the end.
  std::size_t closeOutAfter = 0;
  /// Once standard output holds this text (with keepOut), the reader goes away. "": it does not.
  std::string closeOutAfterText;
  /// The child starts with SIGPIPE ignored, as some parents leave it; otherwise with its default.
  bool pipeSignalIgnored = false;
  /// The child starts with SIGPIPE blocked, as some parents leave it; otherwise unblocked.
  bool pipeSignalBlocked = false;
  /// The child starts with no standard output at all (`>&-`).
  bool stdoutClosed = false;
  /// The child's standard output is this file, opened for writing (`> /dev/full`); "" keeps the
  /// pipe to the parent.
  std::string stdoutPath;
  /// Every host that is not loopback goes to a proxy on 127.0.0.1 that refuses it
  /// (offMachineRefused()), so no run can reach another machine, whatever the code under test
  /// does. Tests of where the proxy comes from (the variables, Windows' settings) turn it off and
  /// name their own.
  bool refuseOffMachine = true;
  /// A command the binary is started through, its path absolute (e.g. setpriv with its options
  /// and "--" to run it as another user); empty: the binary is started itself.
  std::vector<std::string> launcher;
};

struct RunResult {
  std::string out;
  std::string err;
  int exitCode = -1;  ///< the exit status, or -1 when killed by a signal
  int signal = 0;     ///< the signal that ended it, if any
  bool timedOut = false;
  std::size_t outBytes = 0;  ///< bytes written to standard output, kept or not
  long peakMemoryKb = 0;     ///< the child's largest resident set (max RSS)
};

/// Path of the ruvo binary under test.
std::string ruvoBinary();

/// The program file under test, where ruvoBinary() is a wrapper that starts it.
std::string targetProgram();

/// The emulator (an absolute path) that runs the program under test on this machine's processor;
/// "" when it runs natively.
std::string targetEmulator();

/// Whether the binary under test is ruvo.exe under wine (through a wrapper that turns HOME into
/// USERPROFILE). Tests of what only POSIX has (mode bits, signals, a terminal) skip then.
bool targetIsWindows();

/// Whether the binary under test runs under an emulator (an arm64 build under qemu-user), which
/// translates every instruction: a start costs tens of milliseconds more, and each step is
/// slower. A test whose timing cannot hold then skips, saying why.
bool targetIsEmulated();

/// An absolute path of this system as the binary under test shows it: under wine the same file on
/// drive Z:, with backslashes.
std::string shownPath(const std::string& path);

RunResult runRuvo(const std::vector<std::string>& args, const RunOptions& options);

/// The proxy variables ("name=value") that send every host that is not loopback to a port on
/// 127.0.0.1 where nothing listens. Loopback never goes through a proxy, so the fake service is
/// reached as before. The test process has them in its own environment from the start, so what it
/// starts through a shell inherits them; a command line that clears the environment (env -i)
/// names them again.
const std::vector<std::string>& offMachineRefused();

/// Writes $home/.ruvo/config.json pointing at `baseUrl` with `apiKey` and `model`, laid out as the
/// program lays it out.
void writeSettings(const TempDir& home, const std::string& baseUrl, const std::string& apiKey = "",
                   const std::string& model = "ruvo");

}  // namespace ruvo::test
