// ruvo.exe behind the proxy of the user's Windows settings (under wine, set in the test prefix's
// registry by the launcher while ruvo.exe runs). The fake service plays the proxy. Linux has no
// such settings: these tests skip there.

#include <cctype>
#include <fstream>
#include <string>

#include "e2e_fixture.h"

namespace ruvo::test {
namespace {

Reply answer(const RecordedRequest& request) {
  if (request.method == "CONNECT") return Reply::plain(403, "no tunnels here", "text/plain");
  return Reply::stream({contentEvent("\"sampai\""), "data: [DONE]\n\n"});
}

class WindowsProxyTest : public E2eTest {
 protected:
  void SetUp() override {
    if (!targetIsWindows()) GTEST_SKIP() << "Windows' proxy settings: ruvo.exe only";
  }
  std::string proxyAddress() const { return "127.0.0.1:" + std::to_string(proxy_.port()); }

  RunResult runWith(const std::string& proxy, const std::string& bypass,
                    std::vector<std::string> env = {},
                    const std::vector<std::string>& args = {"halo"}) {
    RunOptions options;
    options.home = home_.path();
    options.refuseOffMachine = false;  // a variable would win over Windows' settings
    env.push_back("RUVO_LAUNCH_WINDOWS_PROXY=" + proxy);
    env.push_back("RUVO_LAUNCH_WINDOWS_PROXY_BYPASS=" + bypass);
    options.extraEnv = std::move(env);
    return runRuvo(args, options);
  }

  FakeService proxy_{answer};
};

// A setup script (a PAC file) served from loopback, set in the Internet settings as "Use setup
// script", beside a static proxy that it overrides.
class WindowsSetupScriptTest : public WindowsProxyTest {
 protected:
  void serveScript(const std::string& findProxyBody) {
    script_.setHandler([body = "function FindProxyForURL(url, host) {\n" + findProxyBody +
                               "\n}\n"](const RecordedRequest&) {
      return Reply::plain(200, body, "application/x-ns-proxy-autoconfig");
    });
  }
  std::string scriptUrl() const {
    return "http://127.0.0.1:" + std::to_string(script_.port()) + "/proxy.pac";
  }
  std::string closedProxy() const { return "127.0.0.1:" + std::to_string(closedPort()); }

  RunResult runWithScript(const std::string& url, const std::string& staticProxy,
                          const std::vector<std::string>& args = {"halo"}) {
    return runWith(staticProxy, "", {"RUVO_LAUNCH_WINDOWS_PROXY_SCRIPT=" + url}, args);
  }

  FakeService script_{[](const RecordedRequest&) { return Reply::plain(404, "", "text/plain"); }};
};

TEST_F(WindowsSetupScriptTest, TheScriptsProxyCarriesTheRequest) {
  writeSettings(home_, "http://ruvo.test/v1", "sk-kunci");
  serveScript("if (host == \"ruvo.test\") return \"PROXY " + proxyAddress() +
              "\"; return \"DIRECT\";");
  EXPECT_EQ(runWithScript(scriptUrl(), closedProxy()).out, "sampai\n");
  ASSERT_EQ(proxy_.requestCount(), 1u);
  EXPECT_EQ(proxy_.requests()[0].target, "http://ruvo.test/v1/chat/completions");
  EXPECT_EQ(proxy_.requests()[0].header("Authorization"), "Bearer sk-kunci");
  EXPECT_EQ(script_.requestCount(), 1u);
  EXPECT_EQ(script_.requests()[0].target, "/proxy.pac");
}

// Each hop is asked about: the redirect's host goes where the script sends it, and the script is
// fetched once for the run.
TEST_F(WindowsSetupScriptTest, EachRedirectHopIsAskedAbout) {
  FakeService other{answer};
  proxy_.setHandler([](const RecordedRequest& request) {
    if (request.target.starts_with("http://ruvo.test/")) {
      Reply moved = Reply::plain(307, "", "text/plain");
      moved.headers.push_back({"Location", "http://other.test/v1/chat/completions"});
      return moved;
    }
    return answer(request);
  });
  writeSettings(home_, "http://ruvo.test/v1");
  serveScript("if (host == \"other.test\") return \"PROXY 127.0.0.1:" +
              std::to_string(other.port()) + "\"; return \"PROXY " + proxyAddress() + "\";");
  EXPECT_EQ(runWithScript(scriptUrl(), "").out, "sampai\n");
  EXPECT_EQ(proxy_.requestCount(), 1u);
  ASSERT_EQ(other.requestCount(), 1u);
  EXPECT_EQ(other.requests()[0].target, "http://other.test/v1/chat/completions");
  EXPECT_EQ(script_.requestCount(), 1u);
}

// DIRECT from the script goes direct, past the static proxy. This machine's own name resolves to
// loopback here, so going direct stays on it.
TEST_F(WindowsSetupScriptTest, DirectFromTheScriptGoesDirect) {
  const std::string name = loopbackHostName();
  if (name.empty()) GTEST_SKIP() << "this machine's name is no loopback address here";
  service_.setHandler(answer);
  writeSettings(home_, "http://" + name + ":" + std::to_string(service_.port()) + "/v1");
  serveScript("return \"DIRECT\";");
  EXPECT_EQ(runWithScript(scriptUrl(), proxyAddress()).out, "sampai\n");
  EXPECT_EQ(service_.requestCount(), 1u);
  EXPECT_EQ(proxy_.requestCount(), 0u);
  EXPECT_EQ(script_.requestCount(), 1u);
}

// A script that cannot be fetched or run leaves the static proxy in charge, as WinHTTP programs
// fall back; when that fails too, the failure names the script's address.
TEST_F(WindowsSetupScriptTest, AScriptThatCannotBeUsedFallsBackToTheStaticProxy) {
  writeSettings(home_, "http://ruvo.test/v1");
  const std::string unserved = "http://127.0.0.1:" + std::to_string(closedPort()) + "/proxy.pac";
  EXPECT_EQ(runWithScript(unserved, proxyAddress()).out, "sampai\n");
  EXPECT_EQ(runWithScript(scriptUrl(), proxyAddress()).out, "sampai\n");  // 404
  serveScript("return syntax error (;");
  EXPECT_EQ(runWithScript(scriptUrl(), proxyAddress()).out, "sampai\n");
  EXPECT_EQ(proxy_.requestCount(), 3u);

  const std::string out = runWithScript(unserved, closedProxy()).out;
  EXPECT_EQ(out.rfind("\n[Koneksi gagal: Post \"http://ruvo.test/v1/chat/completions\": ", 0), 0u)
      << out;
  const std::string note =
      "; the proxy setup script \"" + unserved + "\" could not be fetched: WinHTTP error 12167]\n";
  EXPECT_TRUE(out.ends_with(note)) << out;
}

// Whether this network holds nothing but loopback (a private namespace, as scripts/test makes):
// automatic detection looks for a "wpad" host under the machine's domain, which must not reach a
// name server off this machine.
bool onlyLoopbackHere() {
  // The interfaces of this process's own network namespace (sysfs shows its mounter's).
  std::ifstream devices("/proc/self/net/dev");
  std::string line;
  int interfaces = 0;
  while (std::getline(devices, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t start = line.find_first_not_of(' ');
    if (line.substr(start, colon - start) != "lo") return false;
    ++interfaces;
  }
  return interfaces == 1;
}

// "Automatically detect settings" comes first; where it finds no script, the setup script, then
// the static proxy, as Windows orders them.
TEST_F(WindowsSetupScriptTest, DetectionComesFirstThenTheScriptThenTheStaticProxy) {
  if (!onlyLoopbackHere())
    GTEST_SKIP() << "automatic detection asks the network: a private one only";
  writeSettings(home_, "http://ruvo.test/v1");
  serveScript("return \"PROXY " + proxyAddress() + "\";");
  const std::string detect = "RUVO_LAUNCH_WINDOWS_PROXY_AUTODETECT=1";
  EXPECT_EQ(runWith(proxyAddress(), "", {detect}).out, "sampai\n");
  EXPECT_EQ(
      runWith(closedProxy(), "", {detect, "RUVO_LAUNCH_WINDOWS_PROXY_SCRIPT=" + scriptUrl()}).out,
      "sampai\n");
  EXPECT_EQ(proxy_.requestCount(), 2u);
  EXPECT_EQ(script_.requestCount(), 1u);
}

// Only a request asks for the script: a command that sends nothing, and a request to loopback
// (which never goes through a proxy), fetch nothing.
TEST_F(WindowsSetupScriptTest, OnlyARequestAsksForTheScript) {
  service_.setHandler(answer);
  writeSettings(home_, service_.baseUrl());
  serveScript("return \"PROXY " + proxyAddress() + "\";");
  EXPECT_EQ(runWithScript(scriptUrl(), "", {"config"}).exitCode, 0);
  EXPECT_EQ(runWithScript(scriptUrl(), "", {"model", "ruvo-pro"}).exitCode, 0);
  EXPECT_EQ(runWithScript(scriptUrl(), "").out, "sampai\n");
  EXPECT_EQ(service_.requestCount(), 1u);
  EXPECT_EQ(script_.requestCount(), 0u);
  EXPECT_EQ(proxy_.requestCount(), 0u);
}

TEST_F(WindowsProxyTest, TheProxyOfTheSettingsCarriesTheRequest) {
  writeSettings(home_, "http://ruvo.test/v1", "sk-kunci");
  for (const std::string& proxy : {proxyAddress(), "http=" + proxyAddress() + ";https=127.0.0.1:1",
                                   "https=127.0.0.1:1 http=http://" + proxyAddress()}) {
    SCOPED_TRACE(proxy);
    const std::size_t before = proxy_.requestCount();
    EXPECT_EQ(runWith(proxy, "<local>;*.corp.example").out, "sampai\n");
    ASSERT_EQ(proxy_.requestCount(), before + 1);
    const RecordedRequest asked = proxy_.requests().back();
    EXPECT_EQ(asked.target, "http://ruvo.test/v1/chat/completions");
    EXPECT_EQ(asked.header("Authorization"), "Bearer sk-kunci");
  }
}

TEST_F(WindowsProxyTest, AVariableWinsOverTheSettings) {
  writeSettings(home_, "http://ruvo.test/v1");
  const std::string closed = "127.0.0.1:" + std::to_string(closedPort());
  EXPECT_EQ(runWith(closed, "", {"HTTP_PROXY=" + proxyAddress()}).out, "sampai\n");
  EXPECT_EQ(proxy_.requestCount(), 1u);
}

TEST_F(WindowsProxyTest, TheBypassListLocalAndNoProxyGoDirect) {
  service_.setHandler(answer);
  // A name without a dot that resolves on this machine, so going direct stays on it.
  const std::string name = loopbackHostName();
  if (name.empty()) GTEST_SKIP() << "this machine's name is no loopback address here";
  if (name.find('.') != std::string::npos) GTEST_SKIP() << "this machine's name has a dot";
  writeSettings(home_, "http://" + name + ":" + std::to_string(service_.port()) + "/v1");

  EXPECT_EQ(runWith(proxyAddress(), "*.corp.example").out, "sampai\n");
  EXPECT_EQ(proxy_.requestCount(), 1u);  // not on the list: through the proxy
  for (const std::string& bypass : {std::string("<local>"), "other.test;" + name}) {
    SCOPED_TRACE(bypass);
    EXPECT_EQ(runWith(proxyAddress(), bypass).out, "sampai\n");
    EXPECT_EQ(proxy_.requestCount(), 1u);
  }
  // NO_PROXY alone is a proxy variable too: the settings are not read, and nothing else names a
  // proxy, so the call goes direct.
  EXPECT_EQ(runWith(proxyAddress(), "", {"NO_PROXY=other.test"}).out, "sampai\n");
  EXPECT_EQ(proxy_.requestCount(), 1u);
  EXPECT_EQ(service_.requestCount(), 3u);
}

// Windows matches a bypass entry against the whole host name, '*' anywhere. Going direct stays on
// this machine: its own name, without a dot, resolves to loopback here.
TEST_F(WindowsProxyTest, TheBypassListIsMatchedAsWindowsMatchesIt) {
  service_.setHandler(answer);
  const std::string name = loopbackHostName();
  if (name.size() < 2 || name.find('.') != std::string::npos) {
    GTEST_SKIP() << "this machine's name is no loopback name of two letters or more without a dot";
  }
  const std::string port = std::to_string(service_.port());
  writeSettings(home_, "http://" + name + ":" + port + "/v1");
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& bypass :
       {"*" + name.substr(1), name.substr(0, 1) + "*",
        name.front() + std::string("*") + name.back(), "other.test;*" + name + "*", upper,
        "http://" + name + ":" + port, name + ":*"}) {
    SCOPED_TRACE(bypass);
    const std::size_t served = service_.requestCount();
    EXPECT_EQ(runWith(proxyAddress(), bypass).out, "sampai\n");
    EXPECT_EQ(service_.requestCount(), served + 1);
  }
  // A plain name is that host alone; a scheme or a port narrows the entry.
  for (const std::string& bypass : {"https://" + name, name + ":1", "x." + name}) {
    SCOPED_TRACE(bypass);
    EXPECT_EQ(runWith(proxyAddress(), bypass).out, "sampai\n");
  }
  EXPECT_EQ(proxy_.requestCount(), 3u);
  // That "corp.example" leaves "x.corp.example" to the proxy is shown by the unit tests alone:
  // here no such name resolves on this machine, so a broken reading would ask a name server.
}

// An entry Windows' reading has no meaning for matches nothing, as in Windows: the rest of the
// list still counts and the proxy carries whatever it does not send direct.
TEST_F(WindowsProxyTest, AnEntryItCannotReadMatchesNothing) {
  writeSettings(home_, "http://ruvo.test/v1");
  for (const std::string bypass : {"*.corp.example;10.0.0.0/8", ".ruvo.test", "<intranet>"}) {
    SCOPED_TRACE(bypass);
    EXPECT_EQ(runWith(proxyAddress(), bypass).out, "sampai\n");
  }
  EXPECT_EQ(proxy_.requestCount(), 3u);
}

// The plain entry serves every scheme without an entry of its own, the SOCKS entry (whose port
// here refuses) only what neither names; blanks around '=' and ';' read as Windows reads them.
TEST_F(WindowsProxyTest, ThePlainEntryWinsOverTheSocksEntry) {
  writeSettings(home_, "http://ruvo.test/v1");
  const std::string closed = "127.0.0.1:" + std::to_string(closedPort());
  for (const std::string& proxy :
       {proxyAddress() + ";socks=" + closed, "socks=" + closed + ";" + proxyAddress(),
        "https = " + closed + " ; http = " + proxyAddress()}) {
    SCOPED_TRACE(proxy);
    EXPECT_EQ(runWith(proxy, "").out, "sampai\n");
  }
  EXPECT_EQ(proxy_.requestCount(), 3u);
}

// Windows' own stack speaks SOCKS version 4 to a socks= entry; the fake service grants the
// SOCKS4 request and answers the request that follows on the connection itself.
TEST_F(WindowsProxyTest, ASocksEntryIsSpokenAsSocks4) {
  const std::string name = loopbackHostName();
  if (name.empty()) GTEST_SKIP() << "this machine's name is no loopback address here";
  writeSettings(home_, "http://" + name + ":9/v1");
  EXPECT_EQ(runWith("socks=" + proxyAddress(), "").out, "sampai\n");
  ASSERT_EQ(proxy_.requestCount(), 1u);
  const RecordedRequest asked = proxy_.requests()[0];
  EXPECT_EQ(asked.socksDestination, "127.0.0.1:9");
  EXPECT_EQ(asked.target, "/v1/chat/completions");
}

TEST_F(WindowsProxyTest, TheCgiRefusalNamesTheWindowsSetting) {
  writeSettings(home_, "http://ruvo.test/v1");
  EXPECT_EQ(runWith(proxyAddress(), "", {"REQUEST_METHOD=GET"}).out,
            "\n[Koneksi gagal: Post \"http://ruvo.test/v1/chat/completions\": refusing to use the "
            "Windows proxy setting in CGI environment (REQUEST_METHOD is set)]\n");
  EXPECT_EQ(proxy_.requestCount(), 0u);
}

}  // namespace
}  // namespace ruvo::test
