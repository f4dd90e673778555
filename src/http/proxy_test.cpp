#include "http/proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "http/ip_address.h"
#include "table.h"

namespace ruvo::http {
namespace {

using test::rowName;
using Kind = ProxyChoice::Kind;

TEST(ProxyEnvironment, FirstNonEmptyOfUpperAndLowerCase) {
  const std::map<std::string, std::string> values = {
      {"HTTP_PROXY", ""},         {"http_proxy", "lower:1"}, {"HTTPS_PROXY", "upper:2"},
      {"https_proxy", "lower:2"}, {"no_proxy", "a.test"},    {"REQUEST_METHOD", "GET"}};
  const auto lookup = [&](const char* name) {
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  };
  const ProxyEnvironment env = ProxyEnvironment::from(lookup);
  EXPECT_EQ(env.httpProxy, "lower:1");
  EXPECT_EQ(env.httpsProxy, "upper:2");
  EXPECT_EQ(env.noProxy, "a.test");
  EXPECT_TRUE(env.cgi);
  EXPECT_FALSE(ProxyEnvironment::from([](const char*) { return std::string(); }).cgi);
}

TEST(ProxyChoice, PicksByScheme) {
  const ProxyEnvironment env{"http://hp:3128", "https://user:pw@sp", "", false};
  const struct {
    std::string target;
    Kind kind;
    std::string proxy;
  } cases[] = {
      {"http://api.example.com/v1", Kind::kProxy, "http://hp:3128"},
      {"HTTP://api.example.com/v1", Kind::kProxy, "http://hp:3128"},
      {"https://api.example.com/v1", Kind::kProxy, "https://user:pw@sp:443"},
      {"ftp://api.example.com/v1", Kind::kDirect, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.target));
    const ProxyChoice choice = chooseProxy(parseUrl(c.target), env);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.proxy, c.proxy);
  }
  EXPECT_EQ(chooseProxy(parseUrl("https://h/"), ProxyEnvironment{"http://hp", "", "", false}).kind,
            Kind::kDirect);
}

TEST(ProxyChoice, ReadsTheProxyValue) {
  const struct {
    std::string value;
    std::string proxy;  ///< "" when the request goes direct
  } cases[] = {
      {"proxy.corp:3128", "http://proxy.corp:3128"},
      {"10.0.0.1:3128", "http://10.0.0.1:3128"},
      {"proxy.corp", "http://proxy.corp:80"},
      {"HTTP://Proxy.Corp", "http://Proxy.Corp:80"},
      {"https://proxy.corp", "https://proxy.corp:443"},
      {"socks5://proxy.corp", "socks5h://proxy.corp:1080"},
      {"socks5h://u:p@proxy.corp:9050", "socks5h://u:p@proxy.corp:9050"},
      {"[::1]:3128", "http://[::1]:3128"},
      // Another scheme is read as a host name, as when the value had none.
      {"ftp://proxy.corp:21", "http://ftp:80"},
      {"pro\x01xy:1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.value));
    const ProxyChoice choice =
        chooseProxy(parseUrl("http://api.example.com/"), ProxyEnvironment{c.value, "", "", false});
    EXPECT_EQ(choice.proxy, c.proxy);
    EXPECT_EQ(choice.kind, c.proxy.empty() ? Kind::kDirect : Kind::kProxy);
  }
}

TEST(ProxyChoice, LocalhostAndLoopbackAlwaysGoDirect) {
  const ProxyEnvironment env{"hp:1", "hp:1", "", false};
  for (const char* target :
       {"http://localhost:8080/v1", "https://LOCALHOST/v1", "http://127.0.0.1:1/",
        "http://127.9.8.7/", "http://[::1]:8080/", "https://[::ffff:127.0.0.1]/"}) {
    SCOPED_TRACE(rowName(target));
    EXPECT_EQ(chooseProxy(parseUrl(target), env).kind, Kind::kDirect);
  }
  for (const char* target : {"http://localhost.example/", "http://128.0.0.1/", "http://[::2]/"}) {
    SCOPED_TRACE(rowName(target));
    EXPECT_EQ(chooseProxy(parseUrl(target), env).kind, Kind::kProxy);
  }
}

TEST(ProxyChoice, NoProxyForms) {
  const struct {
    std::string noProxy;
    std::string target;
    bool direct;
  } cases[] = {
      {"*", "https://anything.example/", true},
      {"a.test, *", "https://anything.example/", true},
      {"example.com", "https://example.com/", true},
      {"example.com", "https://api.example.com/", true},
      {"example.com", "https://badexample.com/", false},
      {".example.com", "https://example.com/", false},
      {".example.com", "https://api.example.com/", true},
      {"*.example.com", "https://example.com/", false},
      {"*.example.com", "https://api.example.com/", true},
      {" EXAMPLE.com ,other", "https://Api.Example.COM/", true},
      {"example.com:8443", "https://example.com:8443/", true},
      {"example.com:8443", "https://example.com/", false},
      {"example.com:443", "https://example.com/", true},
      {"10.1.2.3", "http://10.1.2.3:8080/", true},
      {"10.1.2.3:80", "http://10.1.2.3/", true},
      {"10.1.2.3:80", "http://10.1.2.3:81/", false},
      {"10.0.0.0/8", "http://10.200.0.1/", true},
      {"10.0.0.0/8", "http://11.0.0.1/", false},
      {"192.168.0.0/16,fd00::/8", "http://[fd12::1]/", true},
      {"fd00::/8", "http://[fe80::1]/", false},
      {"[2001:db8::1]:80", "http://[2001:db8::1]/", true},
      {"2001:db8::1", "http://[2001:db8::1]:9/", true},
      {":80", "http://example.com/", false},
      {",,", "http://example.com/", false},
      {"", "http://example.com/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.noProxy, c.target));
    const ProxyEnvironment env{"hp:1", "hp:1", c.noProxy, false};
    EXPECT_EQ(chooseProxy(parseUrl(c.target), env).kind, c.direct ? Kind::kDirect : Kind::kProxy);
  }
}

TEST(ProxyChoice, AnHttpProxyForAnHttpUrlIsRefusedUnderCgi) {
  const ProxyEnvironment cgi{"hp:1", "sp:1", "", true};
  const ProxyChoice refused = chooseProxy(parseUrl("http://api.example.com/"), cgi);
  EXPECT_EQ(refused.kind, Kind::kRefused);
  EXPECT_NE(refused.cause.find("REQUEST_METHOD"), std::string::npos) << refused.cause;
  EXPECT_EQ(chooseProxy(parseUrl("https://api.example.com/"), cgi).kind, Kind::kProxy);
  EXPECT_EQ(
      chooseProxy(parseUrl("http://api.example.com/"), ProxyEnvironment{"", "sp:1", "", true}).kind,
      Kind::kDirect);
}

TEST(IpAddress, ParsesTheUsualFormsOnly) {
  for (const char* good :
       {"0.0.0.0", "255.255.255.255", "127.0.0.1", "::", "::1", "1::", "2001:db8::8a2e:370:7334",
        "::ffff:10.0.0.1", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:1.2.3.4"}) {
    SCOPED_TRACE(rowName(good));
    EXPECT_TRUE(parseIpAddress(good).has_value());
  }
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.0.0.1", "01.2.3.4", "1.2.3.4 ",
                          "::1::", ":::", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7::8",
                          "12345::", "g::", "1.2.3.4::", "localhost", "[::1]"}) {
    SCOPED_TRACE(rowName(bad));
    EXPECT_FALSE(parseIpAddress(bad).has_value());
  }
  EXPECT_EQ(parseIpAddress("::ffff:10.0.0.1"), parseIpAddress("10.0.0.1"));
  EXPECT_TRUE(parseIpRange("0.0.0.0/0")->contains(*parseIpAddress("8.8.8.8")));
  EXPECT_FALSE(parseIpRange("0.0.0.0/0")->contains(*parseIpAddress("::1")));
  EXPECT_FALSE(parseIpRange("10.0.0.0/33").has_value());
  EXPECT_TRUE(parseIpRange("10.0.0.0/32")->contains(*parseIpAddress("10.0.0.0")));
}

}  // namespace
}  // namespace ruvo::http
