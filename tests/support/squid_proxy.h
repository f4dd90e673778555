#pragma once
// Debian's squid as a proxy that asks for one kind of sign-in, on 127.0.0.1. It carries requests
// to 127.0.0.1 alone: "ruvo.test" is 127.0.0.1 in its own hosts file, its name server is
// 127.0.0.1, and every other destination is denied, so nothing it is asked for leaves the machine.
// Destruction stops it.

#include <sys/types.h>

#include <string>
#include <vector>

#include "daemon.h"
#include "temp_dir.h"

namespace ruvo::test {

class SquidProxy {
 public:
  enum class SignIn { kBasic, kDigest, kNtlm, kNegotiate };
  struct Options {
    SignIn signIn = SignIn::kBasic;
    /// The one user Basic and Digest know (NTLM's fake helper takes any user and password).
    std::string user = "bob";
    std::string password = "s3cret";
    /// For Negotiate: the keytab holding the proxy's key and the Kerberos configuration.
    std::string keytab;
    std::string krb5Config;
  };
  struct Logged {
    std::string method;
    std::string url;
    std::string user;  ///< "-" for none
    std::string status;
  };

  explicit SquidProxy(Options options);

  /// "" when squid and the helper for `signIn` are installed, else what is missing.
  static std::string missing(SignIn signIn);

  /// Whether squid is up and accepting connections; why not is in problem().
  bool ready() const { return port_ != 0; }
  const std::string& problem() const { return problem_; }
  int port() const { return port_; }
  /// "127.0.0.1:PORT"
  std::string address() const;
  /// The requests it has logged, in the order they ended.
  std::vector<Logged> log() const;
  /// The first logged request from entry `from` on that it did not refuse with 407 (a connection
  /// that ended without a request is no request), waiting a moment for it (a tunnel is logged
  /// when it closes); method "" when none came.
  Logged carried(std::size_t from) const;

 private:
  TempDir dir_;
  Daemon squid_;
  int port_ = 0;
  std::string problem_;
};

}  // namespace ruvo::test
