// How both service calls travel: redirects, proxies from the environment, content encodings and
// the address as it goes on the wire, seen from the real binary and the fake service.

#include <netdb.h>
#include <unistd.h>

#include "e2e_fixture.h"

namespace ruvo::test {
namespace {

using ServiceRequestsTest = E2eTest;

const std::string kTokenBody = R"({"valid":false,"error":"kunci dicabut"})";
const std::string kTokenOut = "\xE2\x9D\x8C API Key tidak valid: kunci dicabut\n";

Reply redirect(int status, const std::string& location) {
  Reply reply = Reply::plain(status, "moved", "text/plain");
  reply.headers.emplace_back("Location", location);
  return reply;
}

// The last stop of every redirect: an answer for a chat request, a token reply otherwise.
Reply finalReply(const RecordedRequest& request) {
  if (request.target.find("chat") != std::string::npos) {
    return Reply::stream({contentEvent("\"sampai\""), "data: [DONE]\n\n"});
  }
  return Reply::plain(200, kTokenBody);
}

TEST_F(ServiceRequestsTest, RedirectsAreFollowedWithTheMethodAndHeadersTheStatusCalls) {
  const struct {
    int status;
    bool absolute;
    bool chat;  ///< the chat call (POST) or the token check (GET)
    std::string method;
    bool body;
  } cases[] = {
      {301, false, true, "GET", false},  {302, true, true, "GET", false},
      {303, false, true, "GET", false},  {307, true, true, "POST", true},
      {308, false, true, "POST", true},  {301, true, false, "GET", false},
      {302, false, false, "GET", false}, {303, true, false, "GET", false},
      {307, false, false, "GET", false}, {308, true, false, "GET", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.chat ? " chat" : " token") +
                 (c.absolute ? " absolute" : " relative"));
    FakeService service;
    service.setHandler([&, port = service.port()](const RecordedRequest& r) {
      if (!r.target.starts_with("/v1/")) return finalReply(r);
      const std::string path = r.target.starts_with("/v1/chat") ? "/moved/chat" : "/moved/t?q=1";
      return redirect(c.status,
                      c.absolute ? "http://127.0.0.1:" + std::to_string(port) + path : path);
    });
    writeSettings(home_, service.baseUrl(), "sk-kunci");
    const std::string out =
        runOk(c.chat ? std::vector<std::string>{"halo"} : std::vector<std::string>{"token"});
    EXPECT_EQ(out, c.chat ? "sampai\n" : kTokenOut);
    const std::vector<RecordedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    const RecordedRequest& first = requests[0];
    const RecordedRequest& second = requests[1];
    EXPECT_EQ(second.method, c.method);
    EXPECT_EQ(second.target, c.chat ? "/moved/chat" : "/moved/t?q=1");
    EXPECT_EQ(second.body, c.body ? first.body : "");
    EXPECT_EQ(second.hasHeader("Content-Type"), c.body);
    EXPECT_EQ(second.header("Content-Length"), c.body ? first.header("Content-Length") : "");
    EXPECT_EQ(second.header("Authorization"), "Bearer sk-kunci");
    EXPECT_EQ(second.header("Referer"),
              "http://127.0.0.1:" + std::to_string(service.port()) + first.target);
    // The redirect's body was read to its end, so the same connection carried the next request.
    EXPECT_EQ(second.connection, first.connection);
  }
}

TEST_F(ServiceRequestsTest, CredentialsNeverReachAnotherHostNorComeBackAfterIt) {
  const std::string port = std::to_string(service_.port());
  service_.setHandler([&](const RecordedRequest& r) {
    if (r.target == "/v1/chat/completions") return redirect(307, "http://localhost:" + port + "/a");
    if (r.target == "/a") return redirect(308, "http://127.0.0.1:" + port + "/back/chat");
    return finalReply(r);
  });
  useService("sk-kunci");
  EXPECT_EQ(runOk({"halo"}), "sampai\n");
  const std::vector<RecordedRequest> requests = service_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-kunci");
  EXPECT_FALSE(requests[1].hasHeader("Authorization"));
  EXPECT_EQ(requests[1].header("Host"), "localhost:" + port);
  EXPECT_FALSE(requests[2].hasHeader("Authorization"));
  EXPECT_EQ(requests[2].header("Referer"), "http://localhost:" + port + "/a");
  EXPECT_EQ(requests[2].body, requests[0].body);
}

TEST_F(ServiceRequestsTest, TheTenthRedirectReplyEndsBothCalls) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(service_.port());
  service_.setHandler([&](const RecordedRequest&) {
    return redirect(
        302, origin + "/loop" + std::to_string(service_.requestCount()) + "?api_key=sk-kunci");
  });
  useService("sk-kunci");
  EXPECT_EQ(runOk({"halo"}), "\n[Koneksi gagal: Post \"" + origin +
                                 "/loop10?api_key=sk-kunci\": stopped after 10 redirects]\n");
  EXPECT_EQ(service_.requestCount(), 10u);
  EXPECT_EQ(runOk({"token"}), "Gagal menghubungi server: Get \"" + origin +
                                  "/loop20\": stopped after 10 redirects\n");
  EXPECT_EQ(service_.requestCount(), 20u);
}

TEST_F(ServiceRequestsTest, OnlyAGzipContentEncodingIsDecoded) {
  const std::string stream = contentEvent("\"halo\"") + "data: [DONE]\n\n";
  const std::string refusal = R"({"error":{"message":"rusak"}})";
  const struct {
    std::string encoding;
    bool decoded;
  } cases[] = {{"gzip", true}, {"GZIP", true},      {"x-gzip", false}, {"deflate", false},
               {"br", false},  {"identity", false}, {"utf-8", false},  {"gzip, br", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    const auto encode = [&](const std::string& body) {
      return c.decoded ? gzipCompress(body) : body;
    };
    Reply chat = Reply::stream({encode(stream)});
    Reply failure = Reply::plain(500, encode(refusal));
    Reply token = Reply::plain(200, encode(kTokenBody));
    for (Reply* reply : {&chat, &failure, &token}) {
      reply->headers.emplace_back("Content-Encoding", c.encoding);
    }
    useService("k");
    service_.setHandler([&](const RecordedRequest&) { return chat; });
    EXPECT_EQ(runOk({"halo"}), "halo\n");
    service_.setHandler([&](const RecordedRequest&) { return failure; });
    EXPECT_EQ(runOk({"halo"}), "\n[Kendala: rusak]\n");
    service_.setHandler([&](const RecordedRequest&) { return token; });
    EXPECT_EQ(runOk({"token"}), kTokenOut);
  }
}

TEST_F(ServiceRequestsTest, TheAddressGoesOutAsWritten) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(service_.port());
  const struct {
    std::string baseUrl, target;
  } cases[] = {
      {"/a/../v1", "/a/../v1/chat/completions"},
      {"/v1/./x/..", "/v1/./x/../chat/completions"},
      {"/v1 ", "/v1%20/chat/completions"},
      {"/ruang kerja/v1", "/ruang%20kerja/v1/chat/completions"},
      {"/caf\xC3\xA9/{v1}", "/caf%C3%A9/%7Bv1%7D/chat/completions"},
      {"//v1", "//v1/chat/completions"},
      {"/v1?x=1", "/v1?x=1/chat/completions"},
      {"/v1#bagian", "/v1"},
      {"", "/chat/completions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.baseUrl));
    writeSettings(home_, origin + c.baseUrl, "");
    runOk({"halo"});
    EXPECT_EQ(service_.requests().back().target, c.target);
  }
  // A description shows the address as it was put together.
  const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1 ";
  writeSettings(home_, closed, "");
  const std::string out = runOk({"halo"});
  EXPECT_EQ(out.rfind("\n[Koneksi gagal: Post \"" + closed + "/chat/completions\": ", 0), 0u)
      << out;
}

// The handshake has a limit of its own, well inside the call's 120 seconds.
TEST_F(ServiceRequestsTest, ATlsHandshakeThatNeverEndsFailsAfterTenSeconds) {
  SilentListener silent;
  const std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/v1";
  writeSettings(home_, url, "k");
  const auto start = std::chrono::steady_clock::now();
  const std::string out = runOk({"halo"});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(out,
            "\n[Koneksi gagal: Post \"" + url + "/chat/completions\": TLS handshake timed out]\n");
  EXPECT_GT(took, std::chrono::seconds(9));
  EXPECT_LT(took, std::chrono::seconds(20));
}

// The fake service stands in for an http proxy here: it records what the proxy is asked.
class ProxyTest : public E2eTest {
 protected:
  std::string proxyAddress() const { return "127.0.0.1:" + std::to_string(proxy_.port()); }

  RunResult runWith(std::vector<std::string> env, const std::vector<std::string>& args) {
    RunOptions options;
    options.home = home_.path();
    options.extraEnv = std::move(env);
    return runRuvo(args, options);
  }

  FakeService proxy_{[](const RecordedRequest& r) {
    if (r.method == "CONNECT") return Reply::plain(403, "no tunnels here", "text/plain");
    return finalReply(r);
  }};
};

TEST_F(ProxyTest, AnHttpUrlGoesToTheProxyInAbsoluteForm) {
  for (const std::string variable : {"HTTP_PROXY", "http_proxy"}) {
    writeSettings(home_, "http://ruvo.test/v1", "sk-kunci");
    for (const std::string& value : {"http://" + proxyAddress(), proxyAddress()}) {
      SCOPED_TRACE(variable + "=" + value);
      const RunResult r = runWith({variable + "=" + value}, {"halo"});
      EXPECT_EQ(r.out, "sampai\n");
      const RecordedRequest asked = proxy_.requests().back();
      EXPECT_EQ(asked.method, "POST");
      EXPECT_EQ(asked.target, "http://ruvo.test/v1/chat/completions");
      EXPECT_EQ(asked.header("Host"), "ruvo.test");
      EXPECT_EQ(asked.header("Authorization"), "Bearer sk-kunci");
    }
  }
  EXPECT_EQ(runWith({"HTTP_PROXY=" + proxyAddress()}, {"token"}).out, kTokenOut);
  EXPECT_EQ(proxy_.requests().back().target, "http://ruvo.test/v1/tokens/check?api_key=sk-kunci");
}

TEST_F(ProxyTest, AnHttpsUrlAsksTheProxyForATunnel) {
  writeSettings(home_, "https://ruvo.test/v1", "sk-kunci");
  const RunResult r = runWith({"https_proxy=" + proxyAddress(), "HTTP_PROXY=unused:1"}, {"halo"});
  EXPECT_EQ(r.out.rfind("\n[Koneksi gagal: Post \"https://ruvo.test/v1/chat/completions\": ", 0),
            0u)
      << r.out;
  ASSERT_EQ(proxy_.requestCount(), 1u);
  const RecordedRequest asked = proxy_.requests()[0];
  EXPECT_EQ(asked.method, "CONNECT");
  EXPECT_EQ(asked.target, "ruvo.test:443");
  // The key travels inside the tunnel only.
  EXPECT_FALSE(asked.hasHeader("Authorization"));
}

TEST_F(ProxyTest, LoopbackAndNoProxyGoDirect) {
  useService("k");
  for (const std::string variable : {"HTTP_PROXY", "http_proxy"}) {
    SCOPED_TRACE(variable);
    EXPECT_EQ(runWith({variable + "=" + proxyAddress()}, {"halo"}).exitCode, 0);
  }
  EXPECT_EQ(service_.requestCount(), 2u);
  EXPECT_EQ(proxy_.requestCount(), 0u);

  // A name that is no loopback address but is known locally, so going direct sends nothing off
  // this machine.
  char name[256] = {};
  addrinfo* found = nullptr;
  if (::gethostname(name, sizeof name - 1) != 0 || ::getaddrinfo(name, nullptr, nullptr, &found)) {
    GTEST_SKIP() << "this machine's name does not resolve locally";
  }
  const bool loopback =
      reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_family == AF_INET &&
      (ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr) >> 24) == 127;
  ::freeaddrinfo(found);
  if (!loopback) GTEST_SKIP() << "this machine's name is no loopback address";
  writeSettings(home_,
                "http://" + std::string(name) + ":" + std::to_string(service_.port()) + "/v1");
  const std::string proxy = "HTTP_PROXY=" + proxyAddress();
  EXPECT_EQ(runWith({proxy}, {"halo"}).out, "sampai\n");
  EXPECT_EQ(proxy_.requestCount(), 1u);
  for (const std::string& noProxy :
       {"NO_PROXY=other.test," + std::string(name),
        "no_proxy=." + std::string(name) + "," + name + ":" + std::to_string(service_.port())}) {
    SCOPED_TRACE(noProxy);
    EXPECT_EQ(runWith({proxy, noProxy}, {"halo"}).exitCode, 0);
    EXPECT_EQ(proxy_.requestCount(), 1u);
  }
  EXPECT_EQ(service_.requestCount(), 4u);
}

TEST_F(ProxyTest, AnHttpProxyIsRefusedWhenRequestMethodIsSet) {
  writeSettings(home_, "http://ruvo.test/v1", "sk-kunci");
  const RunResult chat = runWith({"HTTP_PROXY=" + proxyAddress(), "REQUEST_METHOD=GET"}, {"halo"});
  EXPECT_EQ(chat.out,
            "\n[Koneksi gagal: Post \"http://ruvo.test/v1/chat/completions\": refusing to use "
            "HTTP_PROXY value in CGI environment (REQUEST_METHOD is set)]\n");
  const RunResult token =
      runWith({"http_proxy=" + proxyAddress(), "REQUEST_METHOD=POST"}, {"token"});
  EXPECT_EQ(token.out,
            "Gagal menghubungi server: Get \"http://ruvo.test/v1/tokens/check\": refusing to use "
            "HTTP_PROXY value in CGI environment (REQUEST_METHOD is set)\n");
  EXPECT_EQ(proxy_.requestCount(), 0u);
}

}  // namespace
}  // namespace ruvo::test
