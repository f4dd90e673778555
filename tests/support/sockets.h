#pragma once
// Loopback sockets for tests: a port with nothing behind it, a listener that never speaks, and a
// plain client connection.

#include <string>

namespace ruvo::test {

/// This machine's own name when it resolves, here, to a loopback address (127.x.y.z): a name that
/// is no loopback form, yet reaching it sends nothing off the machine. "" when it does not.
std::string loopbackHostName();

/// A port on 127.0.0.1 that nothing listens on: bound once to get a free number, then released.
int closedPort();

/// Binds the socket `fd` to 127.0.0.1:`port` (0: a free one). The port it is bound to, or 0.
int bindLoopback(int fd, int port);

/// A blocking TCP connection to 127.0.0.1:`port`, or -1. The caller closes it.
int connectLoopback(int port);

/// Listens on 127.0.0.1 and never accepts: a client's TCP handshake completes in the backlog and
/// then nothing is ever said. Closed on destruction.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

/// Listens on 127.0.0.1 with an accept queue that is full and never drained: the system drops
/// every further connection request, so a client's connect never completes. Closed on destruction.
class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int queued_ = -1;  ///< the connection that fills the queue
  int port_ = 0;
};

}  // namespace ruvo::test
