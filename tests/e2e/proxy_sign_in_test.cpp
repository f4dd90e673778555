// Signing in to a real proxy: Debian's squid asking for Basic, Digest, NTLM (its fake helper) or
// Negotiate (a real MIT Kerberos realm), each beside what `curl --proxy-anyauth` gets through the
// same squid. All of it runs in a private network namespace where this process may make one; the
// squid carries requests to 127.0.0.1 alone.

#include <elf.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "kerberos_realm.h"
#include "private_network.h"
#include "squid_proxy.h"
#include "tls_front.h"

namespace ruvo::test {
namespace {

using SignIn = SquidProxy::SignIn;

constexpr char kRefused[] = " refused the request (407 Proxy Authentication Required); ";

// Whether the Linux program under test is an all-in-one binary (no ELF interpreter): its libcurl
// has no GSS-API, so it cannot sign in with Negotiate.
bool targetIsStatic() {
  if (targetIsWindows()) return false;
  std::ifstream file(targetProgram(), std::ios::binary);
  Elf64_Ehdr header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    file.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
    if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) return false;
    if (segment.p_type == PT_INTERP) return false;
  }
  return true;
}

Reply answer(const RecordedRequest& r) {
  if (r.target.find("chat") != std::string::npos) {
    return Reply::stream({contentEvent("\"sampai\""), "data: [DONE]\n\n"});
  }
  return Reply::plain(404, "{}");
}

// The status curl gets for the same question: "200" through, "407" or a CONNECT's "000 407"
// refused.
std::string curlGets(const std::string& proxy, const std::string& url,
                     const std::vector<std::string>& env, bool https, bool ownLogon) {
  std::string command = "env -i PATH=/usr/bin:/bin";
  for (const std::string& e : env) command += " '" + e + "'";
  command +=
      " curl -s -o /dev/null -w '%{http_code} %{http_connect}' --noproxy '' --max-time 20 "
      "--proxy-anyauth -H 'Content-Type: application/json' -d '{}' -x '" +
      proxy + "' '" + url + "'";
  if (https) command += " --cacert '" + testCertificates().caFile + "'";
  if (ownLogon) command += " -U :";  // curl's way to sign in as the user running it
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "curl could not run";
  char buffer[64] = {};
  const std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  ::pclose(pipe);
  return std::string(buffer, read);
}

bool curlGotThrough(const std::string& status) { return status.starts_with("200 "); }

struct Row {
  const char* name;
  SignIn signIn;
  std::string userPart;  ///< before the proxy's address in its value: "bob:s3cret@", or ""
  bool https = false;
  /// "" when the answer comes through; else the cause after the proxy's name.
  std::string refusal;
};

std::string proxyValue(const Row& row, const std::string& address) {
  return "http://" + row.userPart + address;
}

// Runs ruvo and curl through one squid for each row, and checks both.
void expectEachRow(const std::vector<Row>& rows, const SquidProxy::Options& squidOptions,
                   const std::string& proxyHost, const std::vector<std::string>& env) {
  FakeService service{answer};
  SquidProxy squid(squidOptions);
  ASSERT_TRUE(squid.ready()) << squid.problem();
  TlsFront front(service.port(), {.http1Only = true});
  ASSERT_TRUE(front.ready());
  TempDir home;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool through = row.refusal.empty();
    if (row.https && through && targetIsWindows()) continue;  // Schannel trusts no test authority
    // Under wine, SSPI has no Digest package (wine has no wdigest); the refusals are still checked.
    if (targetIsWindows() && through && squidOptions.signIn == SignIn::kDigest) continue;
    const int port = row.https ? front.port() : service.port();
    const std::string base =
        std::string(row.https ? "https" : "http") + "://ruvo.test:" + std::to_string(port) + "/v1";
    writeSettings(home, base, "sk-kunci");
    const std::string proxy = proxyValue(row, proxyHost + ":" + std::to_string(squid.port()));
    RunOptions options;
    options.home = home.path();
    options.refuseOffMachine = false;  // squid carries requests to loopback alone
    options.extraEnv = env;
    options.extraEnv.push_back(std::string(row.https ? "HTTPS_PROXY=" : "HTTP_PROXY=") + proxy);
    if (row.https && through) {
      options.binary = RUVO_TRUSTING_TEST_CA_BINARY;
      options.extraEnv.push_back("RUVO_TEST_CA_FILE=" + testCertificates().caFile);
    }
    const std::size_t logged = squid.log().size();
    const RunResult r = runRuvo({"halo"}, options);
    const std::string shown = "http://" +
                              (row.userPart.empty() ? "" : row.userPart.substr(0, 4) + "***@") +
                              proxyHost + ":" + std::to_string(squid.port());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, through ? "sampai\n"
                             : "\n[Koneksi gagal: Post \"" + base +
                                   "/chat/completions\": the proxy \"" + shown + "\"" + kRefused +
                                   row.refusal + "]\n");
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
    // The user squid saw (its fake NTLM helper adds bytes of the domain field around the name).
    const std::string user = squidOptions.signIn == SignIn::kNegotiate ? "alice@RUVO.TEST" : "bob";
    if (through) {
      const SquidProxy::Logged carried = squid.carried(logged);
      EXPECT_NE(carried.user.find(user), std::string::npos) << carried.user;
      EXPECT_EQ(carried.method, row.https ? "CONNECT" : "POST");
    }
    const std::size_t beforeCurl = squid.log().size();
    const bool ownLogon = row.userPart.empty() && squidOptions.signIn == SignIn::kNegotiate;
    const std::string curl = curlGets(proxy, base + "/chat/completions", env, row.https, ownLogon);
    // curl is Debian's own build, which has what this build of ruvo may lack.
    const bool lacks = row.refusal.find("this build of ruvo cannot") != std::string::npos;
    if (!lacks) {
      EXPECT_EQ(curlGotThrough(curl), through) << "curl got " << curl;
    }
    // curl signs in as the same user.
    if (through && curlGotThrough(curl)) {
      const std::string curlUser = squid.carried(beforeCurl).user;
      EXPECT_NE(curlUser.find(user), std::string::npos) << curlUser;
    }
  }
}

TEST(ProxySignInTest, BasicDigestAndNtlmWithTheUserInTheProxyValue) {
  for (const SignIn signIn : {SignIn::kBasic, SignIn::kDigest, SignIn::kNtlm}) {
    if (const std::string missing = SquidProxy::missing(signIn); !missing.empty()) {
      GTEST_SKIP() << missing << "; scripts/setup installs it";
    }
  }
  const struct {
    SignIn signIn;
    std::vector<Row> rows;
  } proxies[] = {
      {SignIn::kBasic,
       {{"Basic", SignIn::kBasic, "bob:s3cret@", false, ""},
        {"Basic through CONNECT", SignIn::kBasic, "bob:s3cret@", true, ""},
        {"Basic, a wrong password", SignIn::kBasic, "bob:wrong@", false,
         "it asks to sign in with Basic"},
        {"Basic, no user", SignIn::kBasic, "", false,
         "it asks to sign in with Basic; Basic needs a user and password in the proxy value"},
        {"Basic, no user, CONNECT", SignIn::kBasic, "", true,
         "it asks to sign in with Basic; Basic needs a user and password in the proxy value"}}},
      {SignIn::kDigest,
       {{"Digest", SignIn::kDigest, "bob:s3cret@", false, ""},
        {"Digest through CONNECT", SignIn::kDigest, "bob:s3cret@", true, ""},
        {"Digest, a wrong password", SignIn::kDigest, "bob:wrong@", false,
         "it asks to sign in with Digest"},
        {"Digest, a wrong password, CONNECT", SignIn::kDigest, "bob:wrong@", true,
         "it asks to sign in with Digest"},
        {"Digest, no user", SignIn::kDigest, "", false,
         "it asks to sign in with Digest; Digest needs a user and password in the proxy value"}}},
      {SignIn::kNtlm,
       {{"NTLM", SignIn::kNtlm, "bob:s3cret@", false, ""},
        {"NTLM through CONNECT", SignIn::kNtlm, "bob:s3cret@", true, ""},
        // Windows signs in with the user's logon instead (which wine cannot give here).
        {"NTLM, no user", SignIn::kNtlm, "", false,
         targetIsWindows()
             ? "it asks to sign in with NTLM"
             : "it asks to sign in with NTLM; NTLM needs a user and password in the proxy value"}}},
  };
  const bool isolated = inPrivateNetwork([&] {
    for (const auto& proxy : proxies) {
      expectEachRow(proxy.rows, {.signIn = proxy.signIn, .keytab = {}, .krb5Config = {}},
                    "127.0.0.1", {});
    }
  });
  RecordProperty("private_network", isolated ? "yes" : "no");
}

// A real KDC in the namespace: with a ticket the proxy learns who signs in, as it does from curl;
// without one the proxy's refusal is said. Under wine the ticket is SSPI's: wine's Kerberos
// package reads the same MIT credential cache.
TEST(ProxySignInTest, NegotiateWithTheUsersKerberosTicketAndWithoutOne) {
  if (const std::string missing = SquidProxy::missing(SignIn::kNegotiate); !missing.empty()) {
    GTEST_SKIP() << missing << "; scripts/setup installs it";
  }
  if (const std::string missing = KerberosRealm::missing(); !missing.empty()) {
    GTEST_SKIP() << missing << "; scripts/setup installs it";
  }
  // The all-in-one binary says that it cannot: its libcurl has no GSS-API.
  const std::string notBuilt =
      "it asks to sign in with Negotiate; this build of ruvo cannot sign in with Negotiate";
  const bool built = !targetIsStatic();
  const std::vector<Row> withTicket = {
      {"a ticket", SignIn::kNegotiate, "", false, built ? "" : notBuilt},
      {"a ticket, CONNECT", SignIn::kNegotiate, "", true, built ? "" : notBuilt},
  };
  const std::vector<Row> withoutTicket = {
      {"no ticket", SignIn::kNegotiate, "", false,
       built ? "it asks to sign in with Negotiate" : notBuilt},
      {"no ticket, CONNECT", SignIn::kNegotiate, "", true,
       built ? "it asks to sign in with Negotiate" : notBuilt},
  };
  const bool isolated = inPrivateNetwork([&] {
    KerberosRealm realm;
    ASSERT_TRUE(realm.ready()) << realm.problem();
    const std::string cache = realm.ticketCache();
    ASSERT_FALSE(cache.empty()) << realm.problem();
    const SquidProxy::Options options{
        .signIn = SignIn::kNegotiate, .keytab = realm.keytab(), .krb5Config = realm.krb5Config()};
    // The proxy's principal is HTTP/localhost: it is asked for by the name the proxy has.
    expectEachRow(withTicket, options, "localhost", realm.clientEnv(cache));
    expectEachRow(withoutTicket, options, "localhost", realm.clientEnv(realm.emptyCache()));
  });
  RecordProperty("private_network", isolated ? "yes" : "no");
}

}  // namespace
}  // namespace ruvo::test
