// ruvo.exe behind the proxy of the user's Windows settings (under wine, set in the test prefix's
// registry by the launcher while ruvo.exe runs). The fake service plays the proxy. Linux has no
// such settings: these tests skip there.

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
                    std::vector<std::string> env = {}) {
    RunOptions options;
    options.home = home_.path();
    options.refuseOffMachine = false;  // a variable would win over Windows' settings
    env.push_back("RUVO_LAUNCH_WINDOWS_PROXY=" + proxy);
    env.push_back("RUVO_LAUNCH_WINDOWS_PROXY_BYPASS=" + bypass);
    options.extraEnv = std::move(env);
    return runRuvo({"halo"}, options);
  }

  FakeService proxy_{answer};
};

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

}  // namespace
}  // namespace ruvo::test
