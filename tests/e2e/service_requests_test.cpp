// How both service calls travel: redirects, proxies from the environment, content encodings and
// the address as it goes on the wire, seen from the real binary and the fake service.

#include <atomic>

#include "e2e_fixture.h"
#include "private_network.h"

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
    // The Referer names the previous address without its query, where the token check's key is.
    EXPECT_EQ(second.header("Referer"), "http://127.0.0.1:" + std::to_string(service.port()) +
                                            (c.chat ? first.target : "/v1/tokens/check"));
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

  // The token check's key is in its query: another host gets it neither as a header nor in the
  // Referer.
  service_.setHandler([&](const RecordedRequest& r) {
    if (r.target.starts_with("/v1/")) return redirect(302, "http://localhost:" + port + "/t");
    return finalReply(r);
  });
  EXPECT_EQ(runOk({"token"}), kTokenOut);
  const RecordedRequest away = service_.requests().back();
  EXPECT_EQ(away.header("Host"), "localhost:" + port);
  EXPECT_FALSE(away.hasHeader("Authorization"));
  EXPECT_EQ(away.header("Referer"), "http://127.0.0.1:" + port + "/v1/tokens/check");
}

// A time-out after redirects counts the call's time, not the last request's.
TEST_F(ServiceRequestsTest, ATimeOutAfterARedirectGivesTheCallsOwnTime) {
  service_.setHandler([&](const RecordedRequest& r) {
    Reply raw;
    raw.raw = true;
    raw.pieces = {
        r.target.starts_with("/v1/")
            ? Piece{"HTTP/1.1 302 Found\r\nLocation: /stalled\r\nContent-Length: 0\r\n\r\n",
                    std::chrono::milliseconds(6000)}
            : Piece{"", std::chrono::milliseconds(20000)}};
    return raw;
  });
  useService("sk-kunci");
  const std::string out = runOk({"token"});
  const std::string origin = "http://127.0.0.1:" + std::to_string(service_.port());
  const std::string lead =
      "Gagal menghubungi server: Get \"" + origin + "/stalled\": Operation timed out after ";
  ASSERT_EQ(out.rfind(lead, 0), 0u) << out;
  const long took = std::stol(out.substr(lead.size()));
  EXPECT_GE(took, 9900) << out;
  EXPECT_LT(took, 11000) << out;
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

// After the end marker the rest of the body gets a short grace: a body that ends there keeps its
// connection for the next turn, one that goes on is closed at once, not when the next line comes.
TEST_F(ServiceRequestsTest, AChatClosesABodyThatGoesOnAfterTheMarkerBeforeTheNextLine) {
  const struct {
    const char* name;
    bool goesOn;
  } cases[] = {{"body ends at the marker", false}, {"body goes on", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service([&](const RecordedRequest&) {
      Reply reply = Reply::stream({contentEvent("\"satu\""), "data: [DONE]\n\n"});
      if (c.goesOn) {
        for (int i = 0; i < 100; ++i) {
          reply.pieces.push_back(Piece{contentEvent("\"lagi\""), std::chrono::milliseconds(20)});
        }
        reply.holdFor = std::chrono::milliseconds(10000);
      }
      return reply;
    });
    writeSettings(home_, service.baseUrl(), "k");
    RunOptions options;
    options.home = home_.path();
    options.stdinBytes = "halo\n";
    options.closeStdin = false;  // the next line never comes: the chat waits until it is killed
    options.limit = std::chrono::milliseconds(3000);
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = runRuvo({"chat"}, options);
    EXPECT_NE(r.out.find("satu\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("lagi"), std::string::npos) << r.out;
    ASSERT_EQ(service.requestCount(), 1u);
    const auto closed = service.closedAt(1);
    if (c.goesOn) {
      ASSERT_TRUE(closed.has_value());
      EXPECT_LT(*closed - start, std::chrono::milliseconds(1500));
    } else {
      // Open while the chat waited, until the process was killed.
      EXPECT_TRUE(!closed || *closed - start > std::chrono::milliseconds(2500));
    }
  }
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
    options.refuseOffMachine = false;  // the proxy variables are what is tested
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
  const std::string name = loopbackHostName();
  if (name.empty()) GTEST_SKIP() << "this machine's name is no loopback address here";
  writeSettings(home_, "http://" + name + ":" + std::to_string(service_.port()) + "/v1");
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

// A proxy's 407 is the proxy's refusal, never the service's reply, however long its page; the
// line names what it asked for.
TEST_F(ProxyTest, AProxysRefusalIsNoReplyOfTheService) {
  proxy_.setHandler([](const RecordedRequest&) {
    Reply ask = Reply::plain(407, std::string(1 << 20, 'x'), "text/html");
    ask.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"corp\"");
    ask.headers.emplace_back("Proxy-Authenticate", "Bearer");
    return ask;
  });
  writeSettings(home_, "http://ruvo.test/v1", "sk-kunci");
  const std::string refused = ": the proxy \"http://" + proxyAddress() +
                              "\" refused the request (407 Proxy Authentication Required); it "
                              "asks to sign in with Basic, Bearer; this build of ruvo cannot sign "
                              "in with Bearer; Basic needs a user and password in the proxy value";
  EXPECT_EQ(runWith({"HTTP_PROXY=" + proxyAddress()}, {"halo"}).out,
            "\n[Koneksi gagal: Post \"http://ruvo.test/v1/chat/completions\"" + refused + "]\n");
  EXPECT_EQ(runWith({"HTTP_PROXY=" + proxyAddress()}, {"token"}).out,
            "Gagal menghubungi server: Get \"http://ruvo.test/v1/tokens/check\"" + refused + "\n");
}

TEST_F(ProxyTest, AnHttpProxyIsRefusedWhenRequestMethodIsSet) {
  writeSettings(home_, "http://ruvo.test/v1", "sk-kunci");
  const RunResult chat = runWith({"HTTP_PROXY=" + proxyAddress(), "REQUEST_METHOD=GET"}, {"halo"});
  EXPECT_EQ(chat.out,
            "\n[Koneksi gagal: Post \"http://ruvo.test/v1/chat/completions\": refusing to use "
            "HTTP_PROXY value in CGI environment (REQUEST_METHOD is set)]\n");
  // The cause names the variable the proxy came from (Windows finds either under the upper-case
  // name).
  const RunResult token =
      runWith({"http_proxy=" + proxyAddress(), "REQUEST_METHOD=POST"}, {"token"});
  EXPECT_EQ(token.out,
            "Gagal menghubungi server: Get \"http://ruvo.test/v1/tokens/check\": refusing to use " +
                std::string(targetIsWindows() ? "HTTP_PROXY" : "http_proxy") +
                " value in CGI environment (REQUEST_METHOD is set)\n");
  EXPECT_EQ(proxy_.requestCount(), 0u);
}

// {P}: the proxy's port, {S}: the service's, {http_proxy}: that variable's name as the program
// finds it (Windows finds names in any letter case, the upper-case one first).
std::string filled(std::string text, const FakeService& proxy, const FakeService& service) {
  for (const auto& [mark, value] :
       {std::pair{std::string("{P}"), std::to_string(proxy.port())},
        std::pair{std::string("{S}"), std::to_string(service.port())},
        std::pair{std::string("{http_proxy}"),
                  std::string(targetIsWindows() ? "HTTP_PROXY" : "http_proxy")}}) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

// Proxy values as users set them, and loopback forms: what the proxy and the service each get,
// and what is printed. A proxy value that cannot be used fails the call; the request never goes
// around the proxy, and the proxy's password never shows.
TEST(ProxyValues, WhatTheProxyAndTheServiceGetAndWhatIsPrinted) {
  const std::string chatFail = "\n[Koneksi gagal: Post \"http://ruvo.test/v1/chat/completions\": ";
  const std::string unclear =
      "cannot tell the user part from the host: write \"/\", \"?\" and \"#\" in it as %2F, %3F and "
      "%23";
  const struct {
    const char* name;
    std::vector<std::string> env;
    std::string base;
    std::string command;
    std::string out;
    std::string proxyGets;  ///< the request target the proxy sees; "" for nothing
    std::string proxyAuthorization;
    bool serviceGets;
  } cases[] = {
      {"a bare % in the password",
       {"HTTP_PROXY=http://user:50%off@127.0.0.1:{P}"},
       "http://ruvo.test/v1",
       "halo",
       "sampai\n",
       "http://ruvo.test/v1/chat/completions",
       "Basic dXNlcjo1MCVvZmY=",
       false},
      {"an @ in the password",
       {"HTTP_PROXY=http://user:s3c@ret@127.0.0.1:{P}"},
       "http://ruvo.test/v1",
       "token",
       kTokenOut,
       "http://ruvo.test/v1/tokens/check?api_key=sk-kunci",
       "Basic dXNlcjpzM2NAcmV0",
       false},
      {"a CR at the end",
       {"HTTP_PROXY=http://127.0.0.1:{P}\r"},
       "http://ruvo.test/v1",
       "halo",
       "sampai\n",
       "http://ruvo.test/v1/chat/completions",
       "",
       false},
      {"a blank before",
       {"http_proxy= \thttp://127.0.0.1:{P}"},
       "http://ruvo.test/v1",
       "halo",
       "sampai\n",
       "http://ruvo.test/v1/chat/completions",
       "",
       false},
      {"a bad escape after the port",
       {"HTTP_PROXY=http://127.0.0.1:{P}/%"},
       "http://ruvo.test/v1",
       "halo",
       "sampai\n",
       "http://ruvo.test/v1/chat/completions",
       "",
       false},
      {"a port out of range",
       {"HTTP_PROXY=http://user:s3cret@127.0.0.1:99999"},
       "http://ruvo.test/v1",
       "halo",
       chatFail + "cannot use the proxy in HTTP_PROXY value \"http://user:***@127.0.0.1:99999\": "
                  "invalid proxy port \"99999\"]\n",
       "",
       "",
       false},
      {"a port out of range, token",
       {"http_proxy=user:s3cret@127.0.0.1:99999"},
       "http://ruvo.test/v1",
       "token",
       "Gagal menghubungi server: Get \"http://ruvo.test/v1/tokens/check\": cannot use the proxy "
       "in {http_proxy} value \"user:***@127.0.0.1:99999\": invalid proxy port \"99999\"\n",
       "",
       "",
       false},
      {"junk after the port",
       {"HTTP_PROXY=http://u:s3cret@127.0.0.1:{P} x"},
       "http://ruvo.test/v1",
       "halo",
       chatFail + "cannot use the proxy in HTTP_PROXY value \"http://u:***@127.0.0.1:{P} x\": "
                  "invalid port \":{P} x\" after host]\n",
       "",
       "",
       false},
      {"a # in the password",
       {"HTTP_PROXY=http://user:s3c#ret@127.0.0.1:{P}"},
       "http://ruvo.test/v1",
       "halo",
       chatFail + "cannot use the proxy in HTTP_PROXY value \"http://user:***@127.0.0.1:{P}\": " +
           unclear + "]\n",
       "",
       "",
       false},
      // Read as libcurl reads it, this would name the service's port as the proxy's.
      {"digits and a / in the password",
       {"HTTP_PROXY=http://localhost:{S}/s3c@127.0.0.1:{P}"},
       "http://ruvo.test/v1",
       "halo",
       chatFail +
           "cannot use the proxy in HTTP_PROXY value \"http://localhost:***@127.0.0.1:{P}\": " +
           unclear + "]\n",
       "",
       "",
       false},
      {"a ? in the password, token",
       {"http_proxy=user:s3c?ret@127.0.0.1:{P}"},
       "http://ruvo.test/v1",
       "token",
       "Gagal menghubungi server: Get \"http://ruvo.test/v1/tokens/check\": cannot use the proxy "
       "in {http_proxy} value \"user:***@127.0.0.1:{P}\": " +
           unclear + "\n",
       "",
       "",
       false},
      {"/ ? # escaped in the password",
       {"HTTP_PROXY=http://user:s3c%2F%3F%23@127.0.0.1:{P}"},
       "http://ruvo.test/v1",
       "halo",
       "sampai\n",
       "http://ruvo.test/v1/chat/completions",
       "Basic dXNlcjpzM2MvPyM=",
       false},
      // libcurl quotes the proxy it was handed: the password is hidden there, and the letter
      // "t" elsewhere in the cause stays.
      {"a cause that quotes the proxy",
       {"HTTP_PROXY=http://user:t@pro!xy:1"},
       "http://ruvo.test/v1",
       "halo",
       chatFail + "Unsupported proxy syntax in 'http://user:***@pro!xy:1']\n",
       "",
       "",
       false},
      {"a scheme libcurl does not speak",
       {"HTTP_PROXY=ftp://127.0.0.1:{P}"},
       "http://ruvo.test/v1",
       "halo",
       chatFail + "cannot use the proxy in HTTP_PROXY value \"ftp://127.0.0.1:{P}\": "
                  "unsupported proxy scheme \"ftp\"]\n",
       "",
       "",
       false},
      {"an unknown scheme for https",
       {"HTTPS_PROXY=socks6://u:s3cret@127.0.0.1:{P}"},
       "https://ruvo.test/v1",
       "halo",
       "\n[Koneksi gagal: Post \"https://ruvo.test/v1/chat/completions\": cannot use the proxy "
       "in HTTPS_PROXY value \"socks6://u:***@127.0.0.1:{P}\": unsupported proxy scheme "
       "\"socks6\"]\n",
       "",
       "",
       false},
      {"an address is no name suffix",
       {"HTTP_PROXY=127.0.0.1:{P}", "NO_PROXY=2.3"},
       "http://10.1.2.3/v1",
       "halo",
       "sampai\n",
       "http://10.1.2.3/v1/chat/completions",
       "",
       false},
      {"loopback in short form",
       {"HTTP_PROXY=127.0.0.1:{P}"},
       "http://127.1:{S}/v1",
       "halo",
       "sampai\n",
       "",
       "",
       true},
      {"loopback in hexadecimal",
       {"HTTP_PROXY=127.0.0.1:{P}"},
       "http://0x7f.1:{S}/v1",
       "token",
       kTokenOut,
       "",
       "",
       true},
      {"loopback under CGI",
       {"HTTP_PROXY=127.0.0.1:{P}", "REQUEST_METHOD=GET"},
       "http://127.0.0.1:{S}/v1",
       "halo",
       "sampai\n",
       "",
       "",
       true},
  };
  const bool isolated = inPrivateNetwork([&] {
    TempDir home;
    // Where a row expects a sign-in, the proxy asks for Basic first, as such a proxy does: the
    // password goes out only when asked for.
    std::atomic<bool> askSignIn = false;
    FakeService proxy{[&askSignIn](const RecordedRequest& r) {
      if (askSignIn && r.header("Proxy-Authorization").empty()) {
        Reply ask = Reply::plain(407, "sign in", "text/plain");
        ask.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"ruvo-test\"");
        return ask;
      }
      return finalReply(r);
    }};
    FakeService service{[](const RecordedRequest& r) { return finalReply(r); }};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      writeSettings(home, filled(c.base, proxy, service), "sk-kunci");
      RunOptions options;
      options.home = home.path();
      options.refuseOffMachine = false;  // a private network: nothing else to reach
      for (const std::string& variable : c.env) {
        options.extraEnv.push_back(filled(variable, proxy, service));
      }
      const std::size_t proxied = proxy.requestCount();
      const std::size_t served = service.requestCount();
      askSignIn = !c.proxyAuthorization.empty();
      const std::size_t asks = askSignIn ? 2 : 1;
      const RunResult r = runRuvo({c.command}, options);
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.out, filled(c.out, proxy, service));
      EXPECT_EQ(r.out.find("s3c"), std::string::npos);
      EXPECT_EQ(r.out.find("50%off"), std::string::npos);
      EXPECT_EQ(service.requestCount() - served, c.serviceGets ? 1u : 0u);
      EXPECT_EQ(proxy.requestCount() - proxied, c.proxyGets.empty() ? 0u : asks);
      if (c.proxyGets.empty() || proxy.requestCount() < proxied + asks) continue;
      EXPECT_EQ(proxy.requests()[proxied].header("Proxy-Authorization"), "");
      const RecordedRequest asked = proxy.requests().back();
      EXPECT_EQ(asked.target, c.proxyGets);
      EXPECT_EQ(asked.header("Proxy-Authorization"), c.proxyAuthorization);
      EXPECT_EQ(asked.header("Authorization"), "Bearer sk-kunci");
    }
  });
  RecordProperty("private_network", isolated ? "yes" : "no");
}

}  // namespace
}  // namespace ruvo::test
