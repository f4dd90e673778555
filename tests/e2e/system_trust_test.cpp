// The binary with the system's trust store changed for each run (system_files.h): a copy of
// /etc/ssl/certs, where the test authority is added as update-ca-certificates would add it (to
// the bundle, as a hashed link, or both) or left out, mounted over the real one. Both Linux builds
// read that folder, each by its own defaults, so each case expects the same of both: an authority
// found in either half is trusted, a certificate it did not sign or one for another name is
// refused, and an https proxy is checked against the same store.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "system_files.h"
#include "tls_front.h"

namespace ruvo::test {
namespace {

using namespace std::chrono_literals;

enum class Authority { kNowhere, kBundleOnly, kHashedOnly, kBoth };

class SystemTrustTest : public E2eTest {
 protected:
  void SetUp() override {
    if (targetIsWindows()) GTEST_SKIP() << "Windows keeps its own store";
    if (const std::string why = cannotReplaceSystemFiles(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(testCertificates().caFile.empty()) << "openssl could not make test certificates";
    service_.setHandler([](const RecordedRequest&) {
      return Reply::stream({contentEvent("\"dipercaya\""), "data: [DONE]\n\n"});
    });
  }

  /// A run with the system's store holding the test authority as `authority` says.
  RunOptions withStore(Authority authority, std::vector<std::string> env = {}) {
    stores_.push_back(std::make_unique<TrustStoreCopy>());
    const TrustStoreCopy& store = *stores_.back();
    const std::string& ca = testCertificates().caFile;
    if (authority == Authority::kBundleOnly || authority == Authority::kBoth) {
      store.addToBundle(ca);
    }
    if (authority == Authority::kHashedOnly || authority == Authority::kBoth) store.addHashed(ca);
    RunOptions options;
    options.home = home_.path();
    options.extraEnv = std::move(env);
    options.launcher = withSystemFiles({{"/etc/ssl/certs", store.path()}});
    return options;
  }

  std::vector<std::unique_ptr<TrustStoreCopy>> stores_;
};

struct StoreCase {
  const char* name;
  Authority authority;
  std::vector<std::string> env;
};

// The folder is read by subject; the bundle only when the folder cannot vouch for the chain. The
// variables of OpenSSL change only their own half in the static binary (the other build reads
// none), so none of these cases loses the authority.
TEST_F(SystemTrustTest, AnAuthorityInTheBundleOrTheFolderIsTrusted) {
  TlsFront front(service_.port(), {.http1Only = true});
  ASSERT_TRUE(front.ready());
  writeSettings(home_, front.baseUrl(), "k");
  TempDir empty;
  const StoreCase cases[] = {
      {"in the bundle and the folder", Authority::kBoth, {}},
      {"only a hashed link in the folder", Authority::kHashedOnly, {}},
      {"only in the bundle: the folder cannot vouch", Authority::kBundleOnly, {}},
      {"SSL_CERT_DIR names an empty folder",
       Authority::kBundleOnly,
       {"SSL_CERT_DIR=" + empty.path()}},
      {"SSL_CERT_FILE names nothing",
       Authority::kHashedOnly,
       {"SSL_CERT_FILE=" + empty.path() + "/none.pem"}},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = runRuvo({"halo"}, withStore(c.authority, c.env));
    EXPECT_EQ(r.out, "dipercaya\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
  }
}

// Whatever the folder lacks and the bundle is read for, a certificate that should be refused is.
TEST_F(SystemTrustTest, ACertificateTheStoreCannotVouchForIsRefused) {
  TlsFront selfSigned(service_.port(), {.http1Only = true, .selfSigned = true});
  TlsFront otherName(service_.port(), {.http1Only = true, .controlCharacters = true});
  TlsFront good(service_.port(), {.http1Only = true});
  ASSERT_TRUE(selfSigned.ready() && otherName.ready() && good.ready());
  const struct {
    const char* name;
    const TlsFront& front;
    Authority authority;
  } cases[] = {
      {"the authority nowhere", good, Authority::kNowhere},
      {"signed by nobody", selfSigned, Authority::kBoth},
      {"signed by nobody, the authority only in the bundle", selfSigned, Authority::kBundleOnly},
      {"for another name", otherName, Authority::kBoth},
      {"for another name, the authority only in the bundle", otherName, Authority::kBundleOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeSettings(home_, c.front.baseUrl(), "k");
    const RunResult r = runRuvo({"halo"}, withStore(c.authority));
    EXPECT_EQ(
        r.out.rfind("\n[Koneksi gagal: Post \"" + c.front.baseUrl() + "/chat/completions\": ", 0),
        0u)
        << r.out;
    EXPECT_EQ(r.out.find("dipercaya"), std::string::npos);
    EXPECT_EQ(r.exitCode, 0);
  }
  EXPECT_EQ(service_.requestCount(), 0u);
}

// Through an https proxy the handshake limit (10 s) times the proxy's handshake alone, not the wait
// for a reply whose headers come after it; the proxy's certificate is checked against the same
// store, the folder included.
TEST_F(SystemTrustTest, AnHttpsProxysHandshakeAloneIsTimedAndItsCertificateChecked) {
  const std::string body = contentEvent("\"lewat proksi\"") + "data: [DONE]\n\n";
  std::chrono::milliseconds delay = 11s;
  service_.setHandler([&](const RecordedRequest&) {
    Reply late;
    late.raw = true;  // the status line and headers come late too
    late.pieces = {Piece{"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body,
                         delay}};
    return late;
  });
  TlsFront proxy(service_.port(), {.http1Only = true});
  ASSERT_TRUE(proxy.ready());
  writeSettings(home_, "http://ruvo.test/v1", "k");
  const std::string proxyUrl = "https://127.0.0.1:" + std::to_string(proxy.port());
  const std::vector<std::string> env = {"HTTP_PROXY=" + proxyUrl, "http_proxy=" + proxyUrl};
  const struct {
    const char* name;
    std::chrono::milliseconds delay;
    Authority authority;
  } cases[] = {
      {"a reply after 11 s", 11s, Authority::kBoth},
      {"the authority only in the folder", 0ms, Authority::kHashedOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delay = c.delay;
    RunOptions options = withStore(c.authority, env);
    options.limit = 40s;
    const RunResult r = runRuvo({"halo"}, options);
    EXPECT_EQ(r.out, "lewat proksi\n");
  }
  ASSERT_EQ(service_.requestCount(), 2u);
  EXPECT_EQ(service_.requests()[0].header("Host"), "ruvo.test");
}

}  // namespace
}  // namespace ruvo::test
