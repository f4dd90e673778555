#include "http/system_proxy.h"

#include <gtest/gtest.h>

#include <string>

#include "http/url.h"
#include "table.h"

namespace ruvo::http {
namespace {

using test::rowName;

TEST(SystemProxy, TheProxyListPerScheme) {
  const struct {
    const char* proxy;
    const char* http;
    const char* https;
  } cases[] = {
      {"proxy.corp:8080", "proxy.corp:8080", "proxy.corp:8080"},
      {"http=hp:80;https=sp:443", "hp:80", "sp:443"},
      {"HTTP=hp:80 https=sp:443", "hp:80", "sp:443"},  // blanks separate as well
      {"https=sp:443", "", "sp:443"},                  // http goes direct
      {"http=hp:80;ftp=fp:21", "hp:80", ""},
      {"socks=sk:1080", "socks5://sk:1080", "socks5://sk:1080"},
      {"https=sp:443;socks=sk:1080", "socks5://sk:1080", "sp:443"},
      {"http=http://hp:80;https=https://sp", "http://hp:80", "https://sp"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.proxy));
    const ProxyEnvironment env = fromSystemSettings(c.proxy, "");
    EXPECT_EQ(env.httpProxy, c.http);
    EXPECT_EQ(env.httpsProxy, c.https);
    EXPECT_EQ(env.noProxy, "");
    EXPECT_FALSE(env.plainHostsDirect);
  }
}

TEST(SystemProxy, TheBypassListAsNoProxyEntries) {
  const struct {
    const char* bypass;
    const char* noProxy;
    bool local;
  } cases[] = {
      {"<local>", "", true},
      {"<LOCAL>;intranet.corp", "intranet.corp", true},
      {"*.corp.example; 10.*;192.168.*.*", "*.corp.example,10.0.0.0/8,192.168.0.0/16", false},
      {"172.16.5.*", "172.16.5.0/24", false},
      {"http://wiki.corp;https://git.corp:8443", "wiki.corp,git.corp:8443", false},
      {"*", "*", false},
      // No NO_PROXY form: left out, so those hosts still use the proxy.
      {"*corp;a*b.example;10.*.1.*;<-loopback>", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.bypass));
    const ProxyEnvironment env = fromSystemSettings("p:1", c.bypass);
    EXPECT_EQ(env.noProxy, c.noProxy);
    EXPECT_EQ(env.plainHostsDirect, c.local);
  }
}

TEST(SystemProxy, LocalSendsHostNamesWithoutADotDirect) {
  const ProxyEnvironment env = fromSystemSettings("p:1", "<local>;10.*");
  const struct {
    const char* target;
    bool direct;
  } cases[] = {
      {"http://intranet/v1", true},         {"https://intranet:8443/v1", true},
      {"http://api.example.com/v1", false}, {"http://10.1.2.3/v1", true},
      {"http://[2001:db8::1]/v1", false},   {"http://11.1.2.3/v1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.target));
    const ProxyChoice choice = chooseProxy(parseUrl(c.target), env);
    EXPECT_EQ(choice.kind, c.direct ? ProxyChoice::Kind::kDirect : ProxyChoice::Kind::kProxy);
  }
}

}  // namespace
}  // namespace ruvo::http
