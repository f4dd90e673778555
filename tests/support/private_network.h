#pragma once
// A private network namespace for part of a test.

#include <functional>

namespace ruvo::test {

/// Runs `body` on a thread of its own in a private network namespace that holds only loopback, when
/// this process may make one: the services the body starts and the binary it runs live there, so a
/// name look-up or a connection that must not happen fails at once instead of leaving the machine.
/// Without the privilege the body runs in the ordinary network, and so it does for ruvo.exe: wine
/// makes its sockets in the wineserver, which stays outside. Returns whether it was private.
bool inPrivateNetwork(const std::function<void()>& body);

}  // namespace ruvo::test
