// How the binary finds a host by name, with the system's resolver files chosen for each run
// (system_files.h) and nameservers of this test on loopback addresses (dns_stub.h): the options of
// resolv.conf as glibc reads them (timeout:, attempts:, ndots:, search), and a name with the final
// dot. The same results from both Linux builds, glibc's resolver and the static binary's own.
// Names under .test (and "svc", "svc.app") go to no proxy; every other host still meets the
// refusing one, and no nameserver but these is named anywhere a run can see.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "dns_stub.h"
#include "e2e_fixture.h"
#include "system_files.h"

namespace ruvo::test {
namespace {

using namespace std::chrono_literals;

// Addresses of this test process alone, so tests that run side by side do not meet at port 53.
std::string loopbackAddress(int second) {
  const int pid = static_cast<int>(::getpid());
  return "127." + std::to_string(second) + "." + std::to_string(pid / 250 % 250) + "." +
         std::to_string(pid % 250 + 1);
}
const std::string kSilentServer = loopbackAddress(53);
const std::string kServer = loopbackAddress(54);

class NameResolutionTest : public E2eTest {
 protected:
  void SetUp() override {
    if (targetIsWindows()) GTEST_SKIP() << "Windows resolves names its own way";
    if (const std::string why = cannotReplaceSystemFiles(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(silent_.ready()) << "no nameserver at " << kSilentServer << ":53";
    ASSERT_TRUE(server_.ready()) << "no nameserver at " << kServer << ":53";
    service_.setHandler([](const RecordedRequest&) {
      return Reply::stream({contentEvent("\"ketemu\""), "data: [DONE]\n\n"});
    });
  }

  /// One-shot "halo" at http://HOST:PORT/v1, with these resolver files.
  RunResult ask(const std::string& host, const std::string& resolvConf,
                const std::string& hosts = "127.0.0.1 localhost\n") {
    files_.write("resolv.conf", resolvConf);
    files_.write("hosts", hosts);
    files_.write("nsswitch.conf", "hosts: files dns\n");
    writeSettings(home_, "http://" + host + ":" + std::to_string(service_.port()) + "/v1", "k");
    RunOptions options;
    options.home = home_.path();
    options.extraEnv = {"NO_PROXY=.test,svc,svc.app", "no_proxy=.test,svc,svc.app"};
    options.launcher = withSystemFiles({{"/etc/resolv.conf", files_.path() + "/resolv.conf"},
                                        {"/etc/hosts", files_.path() + "/hosts"},
                                        {"/etc/nsswitch.conf", files_.path() + "/nsswitch.conf"}});
    return runRuvo({"halo"}, options);
  }

  TempDir files_;
  DnsStub silent_{kSilentServer, DnsStub::kSilent};
  DnsStub server_{kServer,
                  {{"svc.test", "127.0.0.1"},
                   {"svc.corp.test", "127.0.0.1"},
                   {"svc.app.corp.test", "127.0.0.1"}}};
};

// The system's timeout: and attempts: bound the wait for a nameserver that never answers.
TEST_F(NameResolutionTest, ANameserverThatNeverAnswersIsGivenUpAfterTheSystemsTimeout) {
  const auto start = std::chrono::steady_clock::now();
  const RunResult r =
      ask("svc.test", "nameserver " + kSilentServer + "\noptions timeout:1 attempts:1\n");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.out.find("Could not resolve host: svc.test"), std::string::npos) << r.out;
  EXPECT_LT(took, 4s);
  EXPECT_FALSE(silent_.queries().empty()) << "the silent nameserver was never asked";
}

TEST_F(NameResolutionTest, ADeadFirstNameserverCostsOneTimeout) {
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = ask("svc.test", "nameserver " + kSilentServer + "\nnameserver " + kServer +
                                          "\noptions timeout:1 attempts:1\n");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.out, "ketemu\n");
  EXPECT_LT(took, 4s);
}

// Which name is asked first: ndots: says how many dots make a name be tried as written before the
// search domains.
TEST_F(NameResolutionTest, SearchDomainsAndNdotsAreTheSystems) {
  const struct {
    const char* name;
    std::string host;
    std::string options;
    std::string firstAsked;
  } cases[] = {
      {"one label, searched", "svc", "", "svc.corp.test"},
      {"enough dots: as written first", "svc.app", "options ndots:1\n", "svc.app"},
      {"too few dots: searched first", "svc.app", "options ndots:2\n", "svc.app.corp.test"},
      {"the final dot: as written only", "svc.test.", "options ndots:5\n", "svc.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.queries().size();
    const RunResult r = ask(c.host, "nameserver " + kServer + "\nsearch corp.test\n" + c.options);
    EXPECT_EQ(r.out, "ketemu\n");
    const std::vector<std::string> asked = server_.queries();
    ASSERT_GT(asked.size(), before);
    EXPECT_EQ(asked[before], c.firstAsked);
    for (std::size_t i = before; i < asked.size(); ++i) {
      if (c.host.back() == '.') {
        EXPECT_EQ(asked[i], c.firstAsked);
      }
    }
  }
}

// A name with the final dot is the name the hosts file lists without it.
TEST_F(NameResolutionTest, ANameWithTheFinalDotIsFoundInTheHostsFile) {
  const RunResult r =
      ask("hosts-only.test.", "nameserver " + kSilentServer + "\noptions timeout:1 attempts:1\n",
          "127.0.0.1 localhost\n127.0.0.1 hosts-only.test\n");
  EXPECT_EQ(r.out, "ketemu\n");
  ASSERT_EQ(service_.requestCount(), 1u);
  EXPECT_EQ(service_.requests()[0].header("Host"),
            "hosts-only.test.:" + std::to_string(service_.port()));
}

}  // namespace
}  // namespace ruvo::test
