#include "sockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ruvo::test {

std::string loopbackHostName() {
  // Zero-filled and passed one byte short, so even a truncated name ends in a null.
  char name[256] = {};
  addrinfo* found = nullptr;
  if (::gethostname(name, sizeof name - 1) != 0 || ::getaddrinfo(name, nullptr, nullptr, &found)) {
    return {};
  }
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool loopback =
      address->sin_family == AF_INET && (ntohl(address->sin_addr.s_addr) >> 24) == 127;
  ::freeaddrinfo(found);
  return loopback ? std::string(name) : std::string();
}
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

}  // namespace

int bindLoopback(int fd, int port) {
  sockaddr_in address = loopback(port);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int port = bindLoopback(fd, 0);
  ::close(fd);
  return port;
}

int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

SilentListener::SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  const int port = bindLoopback(fd_, 0);
  if (port != 0 && ::listen(fd_, 8) == 0) port_ = port;
}

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}

FullListener::FullListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  const int port = bindLoopback(fd_, 0);
  // A backlog of 0 holds one connection; with it queued, Linux drops the next SYNs.
  if (port == 0 || ::listen(fd_, 0) != 0) return;
  // The kernel completes this handshake without an accept(), so the blocking connect returns and
  // its connection stays queued.
  queued_ = connectLoopback(port);
  if (queued_ >= 0) port_ = port;
}

FullListener::~FullListener() {
  if (queued_ >= 0) ::close(queued_);
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace ruvo::test
