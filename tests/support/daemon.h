#pragma once
// A server program a test starts beside the fake service (nghttpx, squid, a Kerberos KDC), owned:
// it is killed and reaped when its Daemon goes.

#include <sys/types.h>

#include <string>
#include <vector>

namespace ruvo::test {

class Daemon {
 public:
  Daemon() = default;
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  /// Starts `args` (args[0] a path, or a name found on PATH) with this process's environment and
  /// `extraEnv` ("NAME=value") after it; with `quiet`, its standard output and error go to
  /// /dev/null. False when it could not be started.
  bool start(std::vector<std::string> args, std::vector<std::string> extraEnv = {},
             bool quiet = false);

  /// Waits, 25 ms at a time and `tries` times at most, until 127.0.0.1:`port` accepts a
  /// connection. False when it never did, or the program ended first.
  bool awaitListening(int port, int tries);

 private:
  pid_t pid_ = -1;
};

}  // namespace ruvo::test
