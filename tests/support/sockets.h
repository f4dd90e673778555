#pragma once
// Loopback sockets for tests that need a port with nothing behind it.

namespace ruvo::test {

/// A port on 127.0.0.1 that nothing listens on: bound once to get a free number, then released.
int closedPort();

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

}  // namespace ruvo::test
