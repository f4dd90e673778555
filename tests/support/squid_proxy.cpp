/*
 * Writes squid's configuration and the files it names into a temporary directory, runs squid on
 * them as a child process, and reads its access log back as entries. The constructor goes strictly
 * in order: look for the programs, pick a port, write the files, start, wait for the port. A step
 * that fails leaves its reason in problem_ and port_ at 0, which is what ready() tests. The log
 * methods rely on the four blank-separated fields of the logformat line that the constructor
 * writes.
 */
#include "squid_proxy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "sockets.h"

namespace ruvo::test {
namespace {

constexpr char kSquid[] = "/usr/sbin/squid";
constexpr char kHelpers[] = "/usr/lib/squid/";

// The helper's file name under kHelpers. missing() looks for it and authLines() configures it, so
// the program checked is the one squid runs.
const char* helperOf(SquidProxy::SignIn signIn) {
  switch (signIn) {
    case SquidProxy::SignIn::kBasic:
      return "basic_ncsa_auth";
    case SquidProxy::SignIn::kDigest:
      return "digest_file_auth";
    case SquidProxy::SignIn::kNtlm:
      return "ntlm_fake_auth";
    case SquidProxy::SignIn::kNegotiate:
      return "negotiate_kerberos_auth";
  }
  return "";
}

// An htpasswd line for basic_ncsa_auth, by the openssl command.
std::string htpasswdLine(const std::string& user, const std::string& password) {
  const std::string command = "openssl passwd -apr1 '" + password + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char buffer[256] = {};
  // fread fills the buffer or reads to the end of the pipe, so one call gets the whole hash: an
  // apr1 hash is 37 characters, far below the 255 read here.
  const std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  ::pclose(pipe);
  std::string hash(buffer, read);
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  // No output means openssl failed or is absent. That gives "" instead of a line with an empty
  // hash, so the constructor can tell.
  return hash.empty() ? std::string() : user + ":" + hash + "\n";
}

// Squid's fake NTLM helper sends a challenge that only a lenient client reads: its target name
// points past the message, which ends before the target information. SSPI's NTLM under wine
// (Samba's ntlm_auth) refuses it, so a filter between squid and the helper sends the same
// challenge well formed: the name in UTF-16, an empty target information list, the version.
constexpr char kNtlmFilter[] = R"(#!/usr/bin/python3
import base64, struct, subprocess, sys
helper = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
for line in sys.stdin:
    helper.stdin.write(line)
    helper.stdin.flush()
    reply = helper.stdout.readline()
    if reply.startswith("TT "):
        m = base64.b64decode(reply[3:].strip())
        flags = struct.unpack("<I", m[20:24])[0] | 0x00800000
        name = "WORKGROUP".encode("utf-16-le")
        info = bytes(4)
        head = (b"NTLMSSP\0" + struct.pack("<IHHII", 2, len(name), len(name), 56, flags) + m[24:32]
                + bytes(8) + struct.pack("<HHI", len(info), len(info), 56 + len(name))
                + bytes([6, 1, 0, 0, 0, 0, 0, 15]))
        reply = "TT " + base64.b64encode(head + name + info).decode() + "\n"
    sys.stdout.write(reply)
    sys.stdout.flush()
)";

// Configures the chosen scheme alone, so squid offers no other. These lines must stand before the
// proxy_auth acl in squid.conf, which squid accepts only once a scheme is set up.
std::string authLines(const SquidProxy::Options& options, const std::string& dir) {
  const std::string helper = std::string(kHelpers) + helperOf(options.signIn);
  switch (options.signIn) {
    case SquidProxy::SignIn::kBasic:
      return "auth_param basic program " + helper + " " + dir + "/users\n" +
             "auth_param basic realm ruvo-test\nauth_param basic children 2\n";
    case SquidProxy::SignIn::kDigest:
      return "auth_param digest program " + helper + " " + dir + "/users\n" +
             "auth_param digest realm ruvo-test\nauth_param digest children 2\n";
    // The filter is written without an execute bit, so the interpreter is named; the real helper's
    // path becomes the filter's first argument.
    case SquidProxy::SignIn::kNtlm:
      return "auth_param ntlm program /usr/bin/python3 " + dir + "/ntlm_filter " + helper +
             "\nauth_param ntlm children 2\n";
    // GSS_C_NO_NAME lets the helper accept a ticket for any key in its keytab, so the proxy's
    // principal need not be named here.
    case SquidProxy::SignIn::kNegotiate:
      return "auth_param negotiate program " + helper + " -s GSS_C_NO_NAME\n" +
             "auth_param negotiate children 2\nauth_param negotiate keep_alive on\n";
  }
  return {};
}

}  // namespace

std::string SquidProxy::missing(SignIn signIn) {
  if (::access(kSquid, X_OK) != 0) return "squid is not installed (Debian package squid)";
  const std::string helper = std::string(kHelpers) + helperOf(signIn);
  if (::access(helper.c_str(), X_OK) != 0) return helper + " is not installed (package squid)";
  return {};
}

SquidProxy::SquidProxy(Options options) {
  // Assigns problem_ and tests it in one step; on return nothing has been written or started.
  if (problem_ = missing(options.signIn); !problem_.empty()) return;
  const std::string& dir = dir_.path();
  // Run as root, squid and its helpers become the proxy user, who must read and write here.
  ::chmod(dir.c_str(), 0777);
  // Chosen before squid runs, because the number has to be written into squid.conf.
  const int port = closedPort();
  std::string users;
  if (options.signIn == SignIn::kBasic) users = htpasswdLine(options.user, options.password);
  // Digest's helper works out its hash from the clear password, so this file holds user:password
  // where Basic's holds user:hash.
  if (options.signIn == SignIn::kDigest) users = options.user + ":" + options.password + "\n";
  // Only Basic is tested: for NTLM and Negotiate an empty user list is normal.
  if (options.signIn == SignIn::kBasic && users.empty()) {
    problem_ = "openssl could not hash the password";
    return;
  }
  dir_.write("users", users);
  dir_.write("ntlm_filter", kNtlmFilter);
  dir_.write("hosts", "127.0.0.1 ruvo.test\n");
  // http_access rules are tried in order and the first match decides. A request for another
  // destination is denied before any sign-in is asked; one for ruvo.test without credentials meets
  // the signedIn rule and gets 407. Unbuffered logs let log() see an entry soon after its request
  // ends, and the zero shutdown lifetime keeps squid from waiting for open connections when it is
  // stopped.
  dir_.write("squid.conf",
             "http_port 127.0.0.1:" + std::to_string(port) + "\n" +  //
                 "pid_filename " + dir + "/squid.pid\n" +            //
                 "cache_log " + dir + "/cache.log\n" +               //
                 "logformat ruvo %rm %ru %un %>Hs\n" +               //
                 "access_log " + dir + "/access.log ruvo\n" +        //
                 "hosts_file " + dir + "/hosts\n" +                  //
                 "coredump_dir " + dir + "\n" +                      //
                 "dns_nameservers 127.0.0.1\n"
                 "cache deny all\ncache_mem 4 MB\npinger_enable off\nicp_port 0\nhtcp_port 0\n"
                 "visible_hostname ruvo-test\nshutdown_lifetime 0 seconds\n"
                 "max_filedescriptors 1024\nbuffered_logs off\n" +
                 authLines(options, dir) +
                 "acl service dst 127.0.0.1/32\n"
                 "acl signedIn proxy_auth REQUIRED\n"
                 "http_access deny !service\n"
                 "http_access allow signedIn\n"
                 "http_access deny all\n");
  for (const char* file : {"users", "hosts", "squid.conf", "ntlm_filter"}) {
    ::chmod((dir + "/" + file).c_str(), 0644);
  }
  // Squid's helpers inherit these. An empty option sets no variable, which leaves Kerberos its own
  // default. The replay cache is off, so quick repeated sign-ins are not taken for replays.
  std::vector<std::string> env;
  if (!options.keytab.empty()) env.push_back("KRB5_KTNAME=" + options.keytab);
  if (!options.krb5Config.empty()) env.push_back("KRB5_CONFIG=" + options.krb5Config);
  env.emplace_back("KRB5RCACHETYPE=none");
  // -N keeps squid in the foreground as a single process, so the process started here is the one
  // that serves and is later stopped.
  if (!squid_.start({kSquid, "-N", "-f", dir + "/squid.conf"}, std::move(env))) {
    problem_ = "squid could not be started";
    return;
  }
  // port_ is set only after squid accepts connections, so ready() cannot be true earlier.
  if (squid_.awaitListening(port, 400)) {
    port_ = port;
    return;
  }
  problem_ = "squid did not start listening: " + dir_.read("cache.log");
}

std::string SquidProxy::address() const { return "127.0.0.1:" + std::to_string(port_); }

// Reads the whole file anew on each call; a log not yet written gives an empty list. A line
// "CONNECT ruvo.test:443 bob 200" fills method, url, user and status in that order.
std::vector<SquidProxy::Logged> SquidProxy::log() const {
  std::vector<Logged> out;
  std::istringstream lines(dir_.read("access.log"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Logged entry;
    fields >> entry.method >> entry.url >> entry.user >> entry.status;
    out.push_back(entry);
  }
  return out;
}

// `from` is usually the size of log() before the request, which leaves out older entries. With
// statuses 407, 407, 200 after it, the third entry is returned; a 403 would be returned too. It
// looks up to 100 times, 20 ms apart, so it gives up after about two seconds.
SquidProxy::Logged SquidProxy::carried(std::size_t from) const {
  for (int i = 0; i < 100; ++i) {
    const std::vector<Logged> entries = log();
    for (std::size_t at = from; at < entries.size(); ++at) {
      // Squid also logs a connection that ended without a request (method "-", status 000),
      // such as the one an earlier client left open; that carried nothing.
      if (entries[at].status != "407" && entries[at].method != "-") return entries[at];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

}  // namespace ruvo::test
