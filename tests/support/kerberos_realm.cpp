#include "kerberos_realm.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "sockets.h"

extern char** environ;

namespace ruvo::test {
namespace {

constexpr char kRealm[] = "RUVO.TEST";

bool accepts(int port) {
  const int fd = connectLoopback(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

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
  if (!run(std::string("kdb5_util create -s -r ") + kRealm + " -P master-pw") ||
      !run(admin + "'addprinc -pw " + kPassword + " " + kUser + "'") ||
      !run(admin + "'addprinc -randkey HTTP/localhost'") ||
      !run(admin + "'ktadd -k " + keytab_ + " HTTP/localhost'")) {
    return;
  }
  ::chmod(keytab_.c_str(), 0644);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("KRB5_CONFIG=" + krb5Config_);
  env.push_back("KRB5_KDC_PROFILE=" + dir + "/kdc.conf");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {"/usr/sbin/krb5kdc", "-n", "-P", dir + "/kdc.pid"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const int spawned =
      ::posix_spawn(&pid_, args[0].c_str(), &quiet, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) {
    pid_ = -1;
    problem_ = "krb5kdc could not be started";
    return;
  }
  for (int i = 0; i < 400; ++i) {
    if (accepts(port)) {
      port_ = port;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  problem_ = "the KDC did not start listening: " + dir_.read("kdc.log");
}

KerberosRealm::~KerberosRealm() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::string KerberosRealm::ticketCache() {
  const std::string cache = "FILE:" + dir_.path() + "/alice.cc";
  if (!run("printf '%s\\n' '" + std::string(kPassword) + "' | KRB5CCNAME=" + cache + " kinit " +
           kUser)) {
    return {};
  }
  return cache;
}

std::string KerberosRealm::emptyCache() const { return "FILE:" + dir_.path() + "/nobody.cc"; }

std::vector<std::string> KerberosRealm::clientEnv(const std::string& cache) const {
  return {"KRB5_CONFIG=" + krb5Config_, "KRB5CCNAME=" + cache};
}

}  // namespace ruvo::test
