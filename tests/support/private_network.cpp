/*
 * Runs a callback on a fresh thread that first tries to enter a new network namespace; unshare
 * moves only the calling thread, so the rest of the process keeps its network.
 */
#include "private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "run_ruvo.h"

namespace ruvo::test {

bool inPrivateNetwork(const std::function<void()>& body) {
  bool isolated = false;
  std::thread thread([&] {
    const int original =
        targetIsWindows() ? -1 : ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original >= 0 && ::unshare(CLONE_NEWNET) == 0) {
      ifreq loopback{};
      std::snprintf(loopback.ifr_name, IFNAMSIZ, "lo");
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      isolated = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &loopback) == 0 &&
                 (loopback.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &loopback) == 0);
      if (fd >= 0) ::close(fd);
      // Without loopback the body's local services would fail, so the thread goes back.
      if (!isolated) ::setns(original, CLONE_NEWNET);
    }
    if (original >= 0) ::close(original);
    body();
  });
  thread.join();
  return isolated;
}

}  // namespace ruvo::test
