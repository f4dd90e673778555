// TLS, HTTP/2 and connection reuse against nghttpx, a real TLS and HTTP/2 server, in front of the
// fake service. These run the HTTP layer in this process: it trusts the test authority through a
// setting that the command line cannot reach.

#include <gtest/gtest.h>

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
    const Config cfg{front.baseUrl(), "sk-kunci", "ruvo"};
    std::vector<ChatMessage> history;
    for (int turn = 0; turn < 3; ++turn) {
      history.push_back({"user", "halo"});
      const std::string answer = streamChat(cfg, history);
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

TEST_F(TlsTest, NoRefererGoesFromHttpsToHttp) {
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
  EXPECT_EQ(last.body, "{}");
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
  // reused one.
  backend_.setHandler([](const RecordedRequest&) {
    Reply reply;
    reply.raw = true;  // the status line and headers come late too, not only the body
    reply.pieces = {Piece{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", 900ms}};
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

}  // namespace
}  // namespace ruvo::test
