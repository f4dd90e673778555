#include "http/system_proxy.h"

#include <gtest/gtest.h>

#include <string>

#include "http/url.h"
#include "table.h"

namespace ruvo::http {
namespace {

using test::rowName;
using Kind = ProxyChoice::Kind;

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
      // Windows speaks SOCKS version 4 to a socks= entry.
      {"socks=sk:1080", "socks4://sk:1080", "socks4://sk:1080"},
      {"https=sp:443;socks=sk:1080", "socks4://sk:1080", "sp:443"},
      {"http=http://hp:80;https=https://sp", "http://hp:80", "https://sp"},
      // The plain entry serves every scheme without an entry of its own; the SOCKS entry only
      // what neither names.
      {"pp:8080;socks=sk:1080", "pp:8080", "pp:8080"},
      {"socks=sk:1080;pp:8080", "pp:8080", "pp:8080"},
      {"https=sp:443;pp:8080;socks=sk:1080", "pp:8080", "sp:443"},
      // Blanks around '=' and ';' are read as Windows reads them: the '=' joins, ';' separates.
      {"http = hp:80 ; https= sp:443", "hp:80", "sp:443"},
      {"http =hp:80;\tsocks =  sk:1080", "hp:80", "socks4://sk:1080"},
      {" pp:8080 ; ", "pp:8080", "pp:8080"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.proxy));
    const ProxyEnvironment env = fromSystemSettings(c.proxy, "");
    EXPECT_EQ(env.httpProxy, c.http);
    EXPECT_EQ(env.httpsProxy, c.https);
    EXPECT_EQ(env.noProxy, "");
  }
}

// The bypass list decides as Windows would.
TEST(SystemProxy, TheBypassListDecidesAsWindowsDoes) {
  const struct {
    const char* bypass;
    const char* target;
    Kind kind;
  } cases[] = {
      {"<local>;10.*", "http://intranet/v1", Kind::kDirect},
      {"<local>;10.*", "https://intranet:8443/v1", Kind::kDirect},
      {"<local>;10.*", "http://api.example.com/v1", Kind::kProxy},
      {"<local>;10.*", "http://10.1.2.3/v1", Kind::kDirect},
      {"<local>;10.*", "http://11.1.2.3/v1", Kind::kProxy},
      {"<local>;10.*", "http://[2001:db8::1]/v1", Kind::kProxy},
      {"corp.example", "http://x.corp.example/v1", Kind::kProxy},
      {"corp.example", "http://corp.example/v1", Kind::kDirect},
      {"10.*.9.9;*corp*;x.corp.*", "http://10.1.9.9/v1", Kind::kDirect},
      {"10.*.9.9;*corp*;x.corp.*", "http://mycorp.test/v1", Kind::kDirect},
      {"10.*.9.9;*corp*;x.corp.*", "http://x.corp.test/v1", Kind::kDirect},
      {"10.0.0.0/8;*.corp.example", "http://a.corp.example/v1", Kind::kDirect},
      // An entry that cannot be read matches nothing, as in Windows: the proxy carries the rest.
      {"10.0.0.0/8;*.corp.example", "http://10.1.2.3/v1", Kind::kProxy},
      {".corp.example", "http://a.corp.example/v1", Kind::kProxy},
      {".corp.example;<local>", "http://intranet/v1", Kind::kDirect},
      {"10.0.0.0/8;*.corp.example", "http://127.0.0.1:8080/v1", Kind::kDirect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.bypass, c.target));
    EXPECT_EQ(chooseProxy(parseUrl(c.target), fromSystemSettings("p:1", c.bypass)).kind, c.kind);
  }
}

// Every cause names where the proxy came from: Windows' settings, not a variable.
TEST(SystemProxy, CausesNameTheWindowsSettings) {
  const struct {
    const char* proxy;
    const char* bypass;
    bool cgi;
    const char* cause;
  } cases[] = {
      {"p:1", "", true,
       "refusing to use the Windows proxy setting in CGI environment (REQUEST_METHOD is set)"},
      {"http=u:s3cret@p:99999", "", false,
       "cannot use the proxy in the Windows proxy setting \"u:***@p:99999\": invalid proxy port "
       "\"99999\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.proxy, c.bypass));
    ProxyEnvironment env = fromSystemSettings(c.proxy, c.bypass);
    env.cgi = c.cgi;
    const ProxyChoice choice = chooseProxy(parseUrl("http://api.example.com/v1"), env);
    EXPECT_EQ(choice.kind, Kind::kRefused);
    EXPECT_EQ(choice.cause, c.cause);
  }
}

}  // namespace
}  // namespace ruvo::http
