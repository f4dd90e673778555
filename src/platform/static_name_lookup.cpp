// Linked into the all-in-one Linux binaries only (cmake/static_linux.cmake), in place of glibc's
// own name lookups through NSS: in a static binary those would load the NSS modules of whatever
// glibc the machine has, which need not match the one linked in. Nothing in the binary asks for
// them: names are resolved by c-ares, which reads /etc/hosts and asks DNS itself, and is always
// given the port as a number (libcurl sets ARES_AI_NUMERICSERV); OpenSSL's own lookups serve only
// its connect and accept BIOs, which nothing here uses. They are answered "not found", so glibc's
// versions, and the linker's warning that comes with each, stay out of the binary (getnameinfo too:
// glibc's would bring in its service lookup by port).

#include <errno.h>
#include <netdb.h>

extern "C" {

int getaddrinfo(const char* /*name*/, const char* /*service*/, const addrinfo* /*hints*/,
                addrinfo** result) {
  *result = nullptr;
  return EAI_FAIL;
}

// getaddrinfo above never makes a list to free.
void freeaddrinfo(addrinfo* /*list*/) noexcept {}

int getnameinfo(const sockaddr* /*address*/, socklen_t /*size*/, char* /*host*/,
                socklen_t /*hostSize*/, char* /*service*/, socklen_t /*serviceSize*/,
                int /*flags*/) {
  return EAI_FAIL;
}

hostent* gethostbyname(const char* /*name*/) {
  h_errno = NO_RECOVERY;
  return nullptr;
}

int getservbyname_r(const char* /*name*/, const char* /*protocol*/, servent* /*entry*/,
                    char* /*buffer*/, size_t /*size*/, servent** result) {
  *result = nullptr;
  return ENOENT;
}

int getservbyport_r(int /*port*/, const char* /*protocol*/, servent* /*entry*/, char* /*buffer*/,
                    size_t /*size*/, servent** result) {
  *result = nullptr;
  return ENOENT;
}

}  // extern "C"
