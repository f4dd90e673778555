// TLS, HTTP/2 and connection reuse against nghttpx, a real TLS and HTTP/2 server, in front of the
// fake service. These run the HTTP layer in this process: it trusts the test authority through a
// setting that the command line cannot reach.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "client/chat_stream.h"
#include "config/config.h"
#include "e2e_fixture.h"
#include "http/http.h"
#include "http/transfer.h"
#include "tls_front.h"

namespace ruvo::test {
namespace {

using namespace std::chrono_literals;
using Kind = http::Outcome::Kind;

class NullSink : public http::Sink {
 public:
  bool onStatus(long s) override {
    status = s;
    return true;
  }
  bool onBody(std::string_view bytes) override {
    body.append(bytes);
    return true;
  }
  long status = 0;
  std::string body;
};

http::Request post(const std::string& url) {
  http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}};
  request.body = "{}";
  request.timeout = 10s;
  return request;
}

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (targetIsWindows()) GTEST_SKIP() << "runs the HTTP layer in this process, not ruvo.exe";
    ASSERT_FALSE(testCertificates().caFile.empty()) << "openssl could not make test certificates";
    http::setTransferSettingsForTesting({testCertificates().caFile});
  }
  void TearDown() override { http::setTransferSettingsForTesting({}); }

  FakeService backend_{[](const RecordedRequest&) {
    return Reply::stream({contentEvent("\"ok\""), "data: [DONE]\n\n"});
  }};
};

TEST_F(TlsTest, AChatRunsOverOneConnectionWithHttp2AndWithHttp11) {
  for (const bool http1Only : {false, true}) {
    SCOPED_TRACE(http1Only ? "HTTP/1.1 only" : "HTTP/2 offered");
    TlsFront front(backend_.port(), {.http1Only = http1Only});
    ASSERT_TRUE(front.ready());
    const config::Config cfg{.BaseURL = front.baseUrl(), .APIKey = "sk-kunci", .Model = "ruvo"};
    std::vector<client::ChatMessage> history;
    for (int turn = 0; turn < 3; ++turn) {
      history.push_back({"user", "halo"});
      const std::string answer = client::streamChat(cfg, history);
      EXPECT_EQ(answer, "ok");
      history.push_back({"assistant", answer});
    }
    // nghttpx logs a request once its stream is over, a moment after the answer's end marker.
    ASSERT_TRUE(front.waitForLog(3));
    const std::vector<TlsFront::Logged> log = front.log();
    for (const auto& entry : log) EXPECT_EQ(entry.alpn, http1Only ? "http/1.1" : "h2");
    EXPECT_EQ(front.connections(), 1u);
  }
}

TEST_F(TlsTest, AnUntrustedCertificateIsRefused) {
  TlsFront front(backend_.port(), {.selfSigned = true});
  ASSERT_TRUE(front.ready());
  NullSink sink;
  const http::Outcome outcome = http::exchange(post(front.baseUrl() + "/chat/completions"), sink);
  EXPECT_EQ(outcome.kind, Kind::kNoReply);
  const std::string prefix = "Post \"" + front.baseUrl() + "/chat/completions\": ";
  EXPECT_EQ(outcome.description.rfind(prefix, 0), 0u) << outcome.description;
  EXPECT_NE(outcome.description.find("certificate"), std::string::npos) << outcome.description;
  EXPECT_EQ(backend_.requestCount(), 0u);
}

TEST_F(TlsTest, AServerThatSpeaksNothingNewerThanTls11IsRefused) {
  TlsFront front(backend_.port(), {.tls11Only = true});
  ASSERT_TRUE(front.ready());
  NullSink sink;
  const http::Outcome outcome = http::exchange(post(front.baseUrl() + "/chat/completions"), sink);
  EXPECT_EQ(outcome.kind, Kind::kNoReply);
  EXPECT_NE(outcome.description.find("protocol version"), std::string::npos) << outcome.description;
  EXPECT_EQ(backend_.requestCount(), 0u);
}

TEST_F(TlsTest, NoRefererAndNoKeyGoFromHttpsToHttp) {
  const std::string plain = "http://127.0.0.1:" + std::to_string(backend_.port()) + "/plain";
  backend_.setHandler([&](const RecordedRequest& r) {
    if (r.target != "/plain") {
      Reply moved = Reply::plain(307, "");
      moved.headers.emplace_back("Location", plain);
      return moved;
    }
    return Reply::plain(200, "{}");
  });
  TlsFront front(backend_.port(), {});
  ASSERT_TRUE(front.ready());
  NullSink sink;
  const http::Outcome outcome = http::exchange(post(front.baseUrl() + "/chat/completions"), sink);
  ASSERT_EQ(outcome.kind, Kind::kReplied) << outcome.description;
  const RecordedRequest last = backend_.requests().back();
  EXPECT_EQ(last.target, "/plain");
  EXPECT_FALSE(last.hasHeader("Via")) << "the redirect was meant to leave TLS";
  EXPECT_FALSE(last.hasHeader("Referer")) << last.header("Referer");
  // The same host, but plain http: the key would cross the network in clear text.
  EXPECT_FALSE(last.hasHeader("Authorization")) << last.header("Authorization");
  EXPECT_EQ(last.body, "{}");
}

// Through an https proxy the handshake limit times the proxy's handshake, not the wait for the
// reply after it.
TEST_F(TlsTest, AnHttpsProxysHandshakeIsTimedOnItsOwn) {
  http::setTransferSettingsForTesting({testCertificates().caFile, 400ms});
  backend_.setHandler([](const RecordedRequest&) {
    Reply late;
    late.raw = true;
    late.pieces = {Piece{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", 900ms}};
    return late;
  });
  TlsFront proxy(backend_.port(), {.http1Only = true});
  ASSERT_TRUE(proxy.ready());
  ::setenv("HTTP_PROXY", ("https://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  NullSink sink;
  const http::Outcome outcome = http::exchange(post("http://ruvo.test/v1/chat/completions"), sink);
  ::unsetenv("HTTP_PROXY");
  EXPECT_EQ(outcome.kind, Kind::kReplied) << outcome.description;
  EXPECT_EQ(sink.body, "{}");
  ASSERT_EQ(backend_.requestCount(), 1u);
  EXPECT_EQ(backend_.requests()[0].header("Host"), "ruvo.test");

  // A proxy that never finishes its handshake still fails at the limit.
  SilentListener silent;
  ::setenv("HTTP_PROXY", ("https://127.0.0.1:" + std::to_string(silent.port())).c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  const http::Outcome stalled = http::exchange(post("http://ruvo.test/v1"), sink);
  const auto took = std::chrono::steady_clock::now() - start;
  ::unsetenv("HTTP_PROXY");
  EXPECT_EQ(stalled.description, "Post \"http://ruvo.test/v1\": TLS handshake timed out");
  EXPECT_LT(took, 3s);
}

TEST_F(TlsTest, TheHandshakeHasItsOwnLimitAndASlowReplyAfterItIsNotCut) {
  http::setTransferSettingsForTesting({testCertificates().caFile, 400ms});
  SilentListener silent;
  const std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/v1";
  NullSink sink;
  const auto start = std::chrono::steady_clock::now();
  const http::Outcome stalled = http::exchange(post(url), sink);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(stalled.kind, Kind::kNoReply);
  EXPECT_EQ(stalled.description, "Post \"" + url + "\": TLS handshake timed out");
  EXPECT_LT(took, 3s);

  // The reply's headers may take longer than the handshake limit, on a new connection and on a
  // reused one. A raw reply ends its connection to the front, so it says so: a front that kept the
  // connection for the next request could send that on it as it closes, and answer 502.
  backend_.setHandler([](const RecordedRequest&) {
    Reply reply;
    reply.raw = true;  // the status line and headers come late too, not only the body
    reply.pieces = {
        Piece{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", 900ms}};
    return reply;
  });
  TlsFront front(backend_.port(), {});
  ASSERT_TRUE(front.ready());
  for (int i = 0; i < 2; ++i) {
    NullSink slow;
    const http::Outcome outcome = http::exchange(post(front.baseUrl()), slow);
    EXPECT_EQ(outcome.kind, Kind::kReplied) << outcome.description;
    EXPECT_EQ(slow.body, "{}");
  }
  EXPECT_EQ(front.connections(), 1u);
}

// The binary itself, with the system's trust store, which knows nothing of the test authority. On
// Linux it refuses nghttpx's certificate. Windows' TLS under wine checks no certificate at all, so
// there the refusal cannot be tested and the answer streams: TLS through Schannel works.
TEST(SystemTlsTest, TheBinaryTrustsTheSystemStoreOnly) {
  FakeService backend([](const RecordedRequest&) {
    return Reply::stream({contentEvent("\"lewat \""), contentEvent("\"TLS\""), "data: [DONE]\n\n"});
  });
  TlsFront front(backend.port(), {});
  ASSERT_TRUE(front.ready());
  TempDir home;
  writeSettings(home, front.baseUrl(), "k");
  RunOptions options;
  options.home = home.path();
  const RunResult r = runRuvo({"halo"}, options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  if (targetIsWindows()) {
    EXPECT_EQ(r.out, "lewat TLS\n");
    EXPECT_EQ(backend.requestCount(), 1u);
  } else {
    const std::string prefix =
        "\n[Koneksi gagal: Post \"" + front.baseUrl() + "/chat/completions\": ";
    EXPECT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("certificate"), std::string::npos) << r.out;
    EXPECT_EQ(backend.requestCount(), 0u);
  }
}

// Wine's TLS checks no certificate, so under wine no refusal can show that ruvo.exe asks Schannel
// to check them. Wine's trace shows what it asks: the credential flags, the protocols it offers
// and the name each handshake checks the certificate against.
TEST(SystemTlsTest, RuvoExeAsksSchannelToCheckTheCertificateAndItsName) {
  if (!targetIsWindows()) GTEST_SKIP() << "Schannel is Windows' TLS";
  FakeService backend([](const RecordedRequest&) {
    return Reply::stream({contentEvent("\"ok\""), "data: [DONE]\n\n"});
  });
  TlsFront front(backend.port(), {});
  ASSERT_TRUE(front.ready());
  TempDir home;
  writeSettings(home, "https://localhost:" + std::to_string(front.port()) + "/v1", "k");
  RunOptions options;
  options.home = home.path();
  options.extraEnv = {"RUVO_WINEDEBUG=+secur32"};
  const RunResult r = runRuvo({"halo"}, options);
  EXPECT_EQ(r.out, "ok\n");
  const auto hexAfter = [&](const std::string& mark) -> long {
    const std::size_t at = r.err.find(mark);
    if (at == std::string::npos) return -1;
    return std::stol(r.err.substr(at + mark.size()), nullptr, 16);
  };
  const long flags = hexAfter("dwFlags = ");
  ASSERT_GE(flags, 0) << "no credential flags in the trace";
  EXPECT_NE(flags & 0x20, 0) << std::hex << flags << ": automatic validation is off";
  EXPECT_EQ(flags & 0x04, 0) << std::hex << flags << ": the name is not checked";
  EXPECT_EQ(flags & 0x08, 0) << std::hex << flags << ": validation is left to the program";
  // SSL 3.0, TLS 1.0 and TLS 1.1 (client and server bits) are never offered; TLS 1.2 is.
  const long protocols = hexAfter("grbitEnabledProtocols = ");
  ASSERT_GE(protocols, 0) << "no protocols in the trace";
  EXPECT_EQ(protocols & 0x3F0, 0) << std::hex << protocols;
  EXPECT_NE(protocols & 0x800, 0) << std::hex << protocols;
  // Every handshake checks the certificate against the host of the address.
  std::size_t handshakes = 0;
  for (std::size_t at = r.err.find("InitializeSecurityContext"); at != std::string::npos;
       at = r.err.find("InitializeSecurityContext", at + 1)) {
    const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
    if (line.find("L\"") == std::string::npos) continue;
    ++handshakes;
    EXPECT_NE(line.find("L\"localhost\""), std::string::npos) << line;
  }
  EXPECT_GE(handshakes, 1u) << "no handshake in the trace";
}

}  // namespace
}  // namespace ruvo::test
