/*
 * Builds a throwaway realm by writing its configuration into a temporary directory, driving the
 * MIT admin tools through the shell and starting krb5kdc as a child. The constructor does this in
 * order and stops at the first failure, leaving the reason in problem_. port_ is set only once the
 * KDC listens, so it doubles as the ready flag. Getting a ticket afterwards goes through the same
 * shell helper and needs that running KDC.
 */
#include "kerberos_realm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "sockets.h"

namespace ruvo::test {
namespace {

constexpr char kRealm[] = "RUVO.TEST";

}  // namespace

std::string KerberosRealm::missing() {
  for (const char* program :
       {"/usr/sbin/krb5kdc", "/usr/sbin/kdb5_util", "/usr/sbin/kadmin.local"}) {
    if (::access(program, X_OK) != 0) {
      return std::string(program) +
             " is not installed (Debian packages krb5-kdc, krb5-admin-server)";
    }
  }
  if (::access("/usr/bin/kinit", X_OK) != 0) {
    return "/usr/bin/kinit is not installed (Debian package krb5-user)";
  }
  return {};
}

// True only for exit status 0. In a pipeline the redirection binds to the last command, so for
// printf piped into kinit it is kinit's output that is logged. All commands append to one log, so
// problem_ also shows what earlier steps printed.
bool KerberosRealm::run(const std::string& command) {
  const std::string& dir = dir_.path();
  // Exported, so that every command of a pipeline reads this realm's files and never the system's.
  const std::string line = "export KRB5_CONFIG=" + krb5Config_ + " KRB5_KDC_PROFILE=" + dir +
                           "/kdc.conf; " + command + " >>" + dir + "/setup.log 2>&1";
  if (std::system(line.c_str()) == 0) return true;
  problem_ = "failed: " + command + "\n" + dir_.read("setup.log");
  return false;
}

KerberosRealm::KerberosRealm() {
  if (problem_ = missing(); !problem_.empty()) return;
  const std::string& dir = dir_.path();
  ::chmod(dir.c_str(), 0755);  // the proxy's helper, run as the proxy user, reads the keytab
  // Chosen before the KDC runs, because both configuration files must name it.
  const int port = closedPort();
  const std::string kdc = "127.0.0.1:" + std::to_string(port);
  krb5Config_ = dir + "/krb5.conf";
  keytab_ = dir + "/proxy.keytab";
  dir_.write("krb5.conf", std::string("[libdefaults]\n default_realm = ") + kRealm +
                              "\n dns_lookup_kdc = false\n dns_lookup_realm = false\n"
                              " dns_canonicalize_hostname = false\n rdns = false\n"
                              " udp_preference_limit = 1\n[realms]\n " +
                              kRealm + " = {\n  kdc = " + kdc + "\n }\n");
  dir_.write("kdc.conf",
             std::string("[kdcdefaults]\n kdc_listen = ") + kdc + "\n kdc_tcp_listen = " + kdc +
                 "\n[realms]\n " + kRealm + " = {\n  database_name = " + dir +
                 "/principal\n  key_stash_file = " + dir + "/stash\n  acl_file = " + dir +
                 "/kadm5.acl\n }\n" + "[logging]\n kdc = FILE:" + dir + "/kdc.log\n");
  ::chmod(krb5Config_.c_str(), 0644);
  const std::string admin = std::string("kadmin.local -r ") + kRealm + " -q ";
  // Order matters: principals need the database, and ktadd needs the service principal. -s stashes
  // the master key, so the KDC can start without asking for it.
  if (!run(std::string("kdb5_util create -s -r ") + kRealm + " -P master-pw") ||
      !run(admin + "'addprinc -pw " + kPassword + " " + kUser + "'") ||
      !run(admin + "'addprinc -randkey HTTP/localhost'") ||
      !run(admin + "'ktadd -k " + keytab_ + " HTTP/localhost'")) {
    return;
  }
  ::chmod(keytab_.c_str(), 0644);
  std::vector<std::string> env = {"KRB5_CONFIG=" + krb5Config_,
                                  "KRB5_KDC_PROFILE=" + dir + "/kdc.conf"};
  // -n keeps krb5kdc in the foreground, so the process started here is the KDC itself.
  if (!kdc_.start({"/usr/sbin/krb5kdc", "-n", "-P", dir + "/kdc.pid"}, std::move(env),
                  /*quiet=*/true)) {
    problem_ = "krb5kdc could not be started";
    return;
  }
  if (kdc_.awaitListening(port, 400)) {
    port_ = port;
    return;
  }
  problem_ = "the KDC did not start listening: " + dir_.read("kdc.log");
}

// kinit reads the password from standard input. A failure also overwrites problem_, while ready()
// stays true.
std::string KerberosRealm::ticketCache() {
  const std::string cache = "FILE:" + dir_.path() + "/alice.cc";
  if (!run("printf '%s\\n' '" + std::string(kPassword) + "' | KRB5CCNAME=" + cache + " kinit " +
           kUser)) {
    return {};
  }
  return cache;
}

// Nothing in this class creates nobody.cc.
std::string KerberosRealm::emptyCache() const { return "FILE:" + dir_.path() + "/nobody.cc"; }

std::vector<std::string> KerberosRealm::clientEnv(const std::string& cache) const {
  return {"KRB5_CONFIG=" + krb5Config_, "KRB5CCNAME=" + cache};
}

}  // namespace ruvo::test
