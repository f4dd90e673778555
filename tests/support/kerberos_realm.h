#pragma once
// A real MIT Kerberos realm, RUVO.TEST, made for one test: its KDC on 127.0.0.1, a user with a
// password, and the key of the proxy's service principal HTTP/localhost in a keytab. Destruction
// stops the KDC.

#include <sys/types.h>

#include <string>
#include <vector>

#include "daemon.h"
#include "temp_dir.h"

namespace ruvo::test {

class KerberosRealm {
 public:
  static constexpr char kUser[] = "alice";
  static constexpr char kPassword[] = "alice-pw";

  KerberosRealm();

  /// "" when the KDC and the client programs are installed, else what is missing.
  static std::string missing();

  bool ready() const { return port_ != 0; }
  const std::string& problem() const { return problem_; }
  const std::string& krb5Config() const { return krb5Config_; }
  const std::string& keytab() const { return keytab_; }
  /// Gets kUser a ticket into a credential cache of its own (kinit); "" when that failed.
  std::string ticketCache();
  /// A credential cache that holds no ticket.
  std::string emptyCache() const;
  /// The variables a Kerberos client needs to use this realm and `cache`.
  std::vector<std::string> clientEnv(const std::string& cache) const;

 private:
  bool run(const std::string& command);

  TempDir dir_;
  std::string krb5Config_;
  std::string keytab_;
  Daemon kdc_;
  int port_ = 0;
  std::string problem_;
};

}  // namespace ruvo::test
