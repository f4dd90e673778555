#include "http/proxy.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  EXPECT_EQ(env.httpProxySource, "http_proxy value");
  EXPECT_EQ(env.httpsProxySource, "HTTPS_PROXY value");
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
      {"socks4://proxy.corp", "socks4://proxy.corp:1080"},
      {"SOCKS4A://proxy.corp:1", "socks4a://proxy.corp:1"},
      {"socks5://proxy.corp", "socks5h://proxy.corp:1080"},
      {"socks5h://u:p@proxy.corp:9050", "socks5h://u:p@proxy.corp:9050"},
      {"[::1]:3128", "http://[::1]:3128"},
      {"proxy.corp:65535", "http://proxy.corp:65535"},
      // Blanks and line breaks around the value (a .env file with CRLF line ends) do not count.
      {" http://proxy.corp:3128", "http://proxy.corp:3128"},
      {"http://proxy.corp:3128\r", "http://proxy.corp:3128"},
      {"\tproxy.corp:3128 \r\n", "http://proxy.corp:3128"},
      {" \r\n", ""},
      // libcurl ignores what follows the host and port.
      {"http://proxy.corp:3128/%", "http://proxy.corp:3128"},
      {"http://proxy.corp:3128/?x#y", "http://proxy.corp:3128"},
      // A '%' that starts no escape stands for itself, as libcurl reads it; an '@' in the
      // password belongs to it.
      {"http://user:50%off@proxy.corp:1", "http://user:50%25off@proxy.corp:1"},
      {"http://user:a@b@proxy.corp:1", "http://user:a%40b@proxy.corp:1"},
      {"http://user:%41@proxy.corp:1", "http://user:%41@proxy.corp:1"},
      {"http://user:1%2F2%3F3%234@proxy.corp:1", "http://user:1%2F2%3F3%234@proxy.corp:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.value));
    const ProxyChoice choice =
        chooseProxy(parseUrl("http://api.example.com/"), ProxyEnvironment{c.value, "", "", false});
    EXPECT_EQ(choice.proxy, c.proxy);
    EXPECT_EQ(choice.kind, c.proxy.empty() ? Kind::kDirect : Kind::kProxy);
  }
}

TEST(ProxyChoice, AValueThatCannotBeUsedRefusesTheRequestAndHidesThePassword) {
  const struct {
    std::string value;
    std::string cause;
  } cases[] = {
      {"ftp://proxy.corp:21", "unsupported proxy scheme \"ftp\""},
      {"socks6://proxy.corp", "unsupported proxy scheme \"socks6\""},
      {"http://user:s3cret@proxy.corp:99999",
       "value \"http://user:***@proxy.corp:99999\": invalid proxy port \"99999\""},
      {"http://user:s3cret@proxy.corp:65536", "invalid proxy port \"65536\""},
      {"user:s3cret@proxy.corp:0", "value \"user:***@proxy.corp:0\": invalid proxy port \"0\""},
      {"http://proxy.corp:3128 junk", "invalid port \":3128 junk\" after host"},
      {"http://proxy.corp:31x", "invalid port \":31x\" after host"},
      {"http://pro\x01xy:1", "invalid control character in URL"},
      {"http://pro xy:1", "invalid character \" \" in host name"},
      {"http://user:s3cret@:1", "no proxy host"},
      {"http://", "no proxy host"},
      // A raw '/', '?' or '#' ends the user part for libcurl: which host was meant is unclear,
      // and none of the password shows, whichever reading is taken.
      {"http://user:s3c#ret@proxy.corp:3128",
       "value \"http://user:***@proxy.corp:3128\": cannot tell the user part from the host"},
      {"user:s3c?ret@proxy.corp:3128", "value \"user:***@proxy.corp:3128\": cannot tell"},
      {"http://user:3128/s3c@proxy.corp:3128", "value \"http://user:***@proxy.corp:3128\""},
      {"socks5://u:s3c/@#?@proxy.corp", "value \"socks5://u:***@proxy.corp\": cannot tell"},
      {"http://proxy.corp:3128/x@y", "value \"http://proxy.corp:***@y\": cannot tell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.value));
    for (const bool https : {false, true}) {
      ProxyEnvironment env;
      (https ? env.httpsProxy : env.httpProxy) = c.value;
      (https ? env.httpsProxySource : env.httpProxySource) =
          https ? "https_proxy value" : "HTTP_PROXY value";
      const ProxyChoice choice = chooseProxy(
          parseUrl(https ? "https://api.example.com/" : "http://api.example.com/"), env);
      EXPECT_EQ(choice.kind, Kind::kRefused);
      EXPECT_EQ(choice.cause.rfind(std::string("cannot use the proxy in ") +
                                       (https ? "https_proxy" : "HTTP_PROXY") + " value ",
                                   0),
                0u)
          << choice.cause;
      EXPECT_NE(choice.cause.find(c.cause), std::string::npos) << choice.cause;
      EXPECT_EQ(choice.cause.find("s3c"), std::string::npos) << choice.cause;
    }
  }
}

// libcurl may quote the proxy as it was handed over ("Unsupported proxy syntax in '...'"): the
// password is hidden there, in each form, and nowhere else.
TEST(ProxyChoice, ThePasswordIsHiddenWhereItStands) {
  const struct {
    std::string value;
    std::string cause;
    std::string shown;
  } cases[] = {
      {"http://u:t@pro!xy:1",
       "Failed to connect to proxy port 1: Unsupported proxy syntax in "
       "'http://u:t@pro!xy:1'",
       "Failed to connect to proxy port 1: Unsupported proxy syntax in 'http://u:***@pro!xy:1'"},
      {"http://u:p%41ss@w%d@proxy:1", "'u:p%41ss%40w%25d@proxy', u:p%41ss@w%d@x, u:pAss@w%d@y",
       "'u:***@proxy', u:***@x, u:***@y"},
      {"http://u%3Ax:pw@proxy:1", "u%3Ax:pw@proxy, u:x:pw@proxy, pw@proxy",
       "u%3Ax:***@proxy, u:x:***@proxy, pw@proxy"},
      {"http://:t@proxy:1", "http://:t@proxy :t", "http://:***@proxy :t"},
      {"http://u@proxy:1", "http://u@proxy", "http://u@proxy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.value));
    const ProxyChoice choice =
        chooseProxy(parseUrl("http://h/"), ProxyEnvironment{c.value, "", "", false});
    ASSERT_EQ(choice.kind, Kind::kProxy);
    EXPECT_EQ(withoutProxyPassword(c.cause, choice), c.shown);
  }
}

TEST(ProxyChoice, LocalhostAndLoopbackAlwaysGoDirect) {
  const ProxyEnvironment env{"hp:1", "hp:1", "", false};
  // Every form the resolver reads as a loopback address, and the names libcurl itself keeps on
  // this machine.
  for (const char* target :
       {"http://localhost:8080/v1", "https://LOCALHOST/v1", "http://localhost.:1/",
        "http://api.localhost/", "http://127.0.0.1:1/", "http://127.0.0.1.:1/", "http://127.9.8.7/",
        "http://127.1:1/", "http://127.0.1/", "http://2130706433/", "http://0x7f.0.0.1/",
        "http://0177.0.0.1/", "http://0x7f000001/", "http://[::1]:8080/",
        "https://[::ffff:127.0.0.1]/", "http://[0:0:0:0:0:0:0:1]/"}) {
    SCOPED_TRACE(rowName(target));
    EXPECT_EQ(chooseProxy(parseUrl(target), env).kind, Kind::kDirect);
  }
  for (const char* target :
       {"http://localhost.example/", "http://localhostx/", "http://128.0.0.1/", "http://128.1/",
        "http://127.0.0.0.1/", "http://0x80.0.0.1/", "http://[::2]/", "http://1.2.3.4.5/",
        "http://4294967296/", "http://127.256.0.1/"}) {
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
      // A trailing dot names the same host, on either side.
      {"example.com", "https://api.example.com./", true},
      {"example.com.", "https://api.example.com/", true},
      {".example.com.", "https://api.example.com./", true},
      // Suffixes are for names: "2.3" is no parent of the address 10.1.2.3.
      {"2.3", "http://10.1.2.3/", false},
      {".2.3", "http://10.1.2.3/", false},
      {"10.1.2.3", "http://10.1.2.3./", true},
      {"10.1.2.3", "http://10.1.515/", true},
      {"10.0.0.0/8", "http://10.1/", true},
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
  const ProxyEnvironment cgi{"hp:1", "sp:1", "exempt.example", true};
  const ProxyChoice refused = chooseProxy(parseUrl("http://api.example.com/"), cgi);
  EXPECT_EQ(refused.kind, Kind::kRefused);
  EXPECT_EQ(refused.cause,
            "refusing to use HTTP_PROXY value in CGI environment (REQUEST_METHOD is set)");
  EXPECT_EQ(chooseProxy(parseUrl("https://api.example.com/"), cgi).kind, Kind::kProxy);
  EXPECT_EQ(
      chooseProxy(parseUrl("http://api.example.com/"), ProxyEnvironment{"", "sp:1", "", true}).kind,
      Kind::kDirect);
  // Only where the proxy would be used: loopback and exempt hosts go direct as ever.
  for (const char* direct :
       {"http://127.0.0.1:8080/", "http://localhost/", "http://127.1/", "http://exempt.example/"}) {
    SCOPED_TRACE(rowName(direct));
    EXPECT_EQ(chooseProxy(parseUrl(direct), cgi).kind, Kind::kDirect);
  }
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
  // A host also takes the resolver's shorter forms; entries do not.
  EXPECT_EQ(parseHostAddress("10.1"), parseIpAddress("10.0.0.1"));
  EXPECT_EQ(parseHostAddress("0xa.0x10203"), parseIpAddress("10.1.2.3"));
  EXPECT_EQ(parseHostAddress("012.1.2.3"), parseIpAddress("10.1.2.3"));
  EXPECT_EQ(parseHostAddress("::1"), parseIpAddress("::1"));
  for (const char* name : {"", "a.b", "1.", ".1", "1..2", "08.1.2.3", "1.2.3.256", "1.2.65536",
                           "0x1g", "1.2.3.4.5", "example.com"}) {
    SCOPED_TRACE(rowName(name));
    EXPECT_FALSE(parseHostAddress(name).has_value());
  }
}

}  // namespace
}  // namespace ruvo::http
