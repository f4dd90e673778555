/*
 * Checks how proxy lists, bypass lists and automatic answers turn into proxy choices, with the
 * settings written out in tables. The tests of static settings go through fromSystemSettings()
 * and, where the decision matters, on through chooseProxy(). The tests of automatic answers hand
 * planFromAnswer() a ready-made answer and compare the plan as tried() flattens it into one
 * string. ProxySettings::read() and planFor() are not called, so no setup script is run.
 */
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
  // An expected "" means that the scheme has no proxy. An "ftp=" entry fills neither column, and
  // does not serve as a plain entry either.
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
    // The exceptions of the system's settings travel in the environment's bypass list, so the
    // field for the NO_PROXY form stays empty.
    EXPECT_EQ(env.noProxy, "");
  }
}

// The bypass list decides as Windows would.
TEST(SystemProxy, TheBypassListDecidesAsWindowsDoes) {
  const struct {
    // "<local>" covers names without a dot, such as intranet, but not the IPv6 address, which has
    // no dot either. An entry without a star matches the whole host only: "corp.example" leaves
    // x.corp.example to the proxy, while "*corp*" also takes in mycorp.test.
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
    // "p:1" is a plain entry and so serves both http and https. A target that is not bypassed
    // therefore comes out as kProxy, and the bypass list alone decides the row.
    EXPECT_EQ(chooseProxy(parseUrl(c.target), fromSystemSettings("p:1", c.bypass)).kind, c.kind);
  }
}

// Every cause names where the proxy came from: Windows' settings, not a variable.
TEST(SystemProxy, CausesNameTheWindowsSettings) {
  const struct {
    const char* proxy;
    const char* bypass;
    // Set by hand, because fromSystemSettings() does not look at REQUEST_METHOD.
    bool cgi;
    // The password must not show up: "u:s3cret@p:99999" is quoted as "u:***@p:99999". The port is
    // refused because it lies above 65535, the highest there is.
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
    // The target is http, so the "http=" entry of the second row applies to it.
    const ProxyChoice choice = chooseProxy(parseUrl("http://api.example.com/v1"), env);
    EXPECT_EQ(choice.kind, Kind::kRefused);
    EXPECT_EQ(choice.cause, c.cause);
  }
}

// WinHTTP's answer for an address, as the proxies to try in order: "direct", "refused" or the
// proxy as libcurl takes it, separated by blanks.
std::string tried(const ProxyPlan& plan) {
  std::string out;
  for (const ProxyChoice& choice : plan.choices) {
    if (!out.empty()) out += ' ';
    // A refused choice keeps its place in the output, so a row can show that the proxies after it
    // are still in the plan. Its cause is not printed.
    out += choice.kind == Kind::kDirect    ? "direct"
           : choice.kind == Kind::kRefused ? "refused"
                                           : choice.proxy;
  }
  return out;
}

TEST(SystemProxy, TheResolversAnswerIsFollowedInOrder) {
  using Answer = platform::AutomaticProxy::Kind;
  const struct {
    const char* name;
    Answer kind;
    const char* proxies;
    // This list belongs to the answer, not to the static settings: "*.test" matches api.test, so
    // the proxy a:1 is passed over.
    const char* bypass;
    const char* target;
    const char* tried;
  } cases[] = {
      {"nothing automatic: the static proxy", Answer::kNone, "", "", "http://api.test/v1",
       "http://st:9"},
      {"DIRECT", Answer::kDirect, "", "", "http://api.test/v1", "direct"},
      {"one proxy", Answer::kProxies, "a.corp:8080", "", "https://api.test/v1",
       "http://a.corp:8080"},
      {"a list", Answer::kProxies, "a:1;b:2", "", "http://api.test/v1", "http://a:1 http://b:2"},
      {"blanks and DIRECT", Answer::kProxies, " a:1  b:2; DIRECT", "", "http://api.test/v1",
       "http://a:1 http://b:2 direct"},
      {"a SOCKS entry", Answer::kProxies, "socks=s:1080", "", "https://api.test/v1",
       "socks4://s:1080"},
      {"per scheme", Answer::kProxies, "https=s:443;http = h:80", "", "http://api.test/v1",
       "http://h:80"},
      {"no entry for the scheme", Answer::kProxies, "ftp=f:21", "", "http://api.test/v1", "direct"},
      {"an entry that cannot be used", Answer::kProxies, "a:99999;b:2", "", "http://api.test/v1",
       "refused http://b:2"},
      {"the answer's bypass list", Answer::kProxies, "a:1", "*.test", "http://api.test/v1",
       "direct"},
  };
  const ProxyEnvironment fallback = fromSystemSettings("st:9", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::AutomaticProxy answer{c.kind, c.proxies, c.bypass, {}};
    // A script address is given for every row although none of these answers is a failure, which
    // shows that the address alone does not produce a note.
    const ProxyPlan plan = planFromAnswer(answer, parseUrl(c.target), fallback,
                                          {.autoConfigUrl = "http://wpad.corp/wpad.dat"});
    EXPECT_EQ(tried(plan), c.tried);
    EXPECT_EQ(plan.note, "");
  }
}

// A script that cannot be found, fetched or run leaves the static settings in charge, and a
// failure then says why the script was not used.
TEST(SystemProxy, AScriptThatFailsFallsBackToTheStaticSettings) {
  const struct {
    const char* name;
    const char* staticProxy;
    // When empty, the note speaks of automatic detection instead of quoting a script address.
    const char* script;
    // planFromAnswer() appends this text after a blank, so it has to read on from the subject, as
    // in "automatic proxy detection found no setup script".
    const char* failure;
    // Without a static proxy the fallback plan still holds one choice, going direct.
    const char* tried;
    const char* note;
  } cases[] = {
      {"script not fetched", "st:9", "http://127.0.0.1:1/proxy.pac",
       "could not be fetched: WinHTTP error 12167", "http://st:9",
       "the proxy setup script \"http://127.0.0.1:1/proxy.pac\" could not be fetched: WinHTTP "
       "error 12167"},
      {"no static proxy: direct", "", "http://wpad/wpad.dat",
       "could not be run: WinHTTP error 12166", "direct",
       "the proxy setup script \"http://wpad/wpad.dat\" could not be run: WinHTTP error 12166"},
      {"detection alone", "st:9", "", "found no setup script: WinHTTP error 12180", "http://st:9",
       "automatic proxy detection found no setup script: WinHTTP error 12180"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::AutomaticProxy answer{
        platform::AutomaticProxy::Kind::kFailed, {}, {}, c.failure};
    // autoDetect is on in every row, yet the first two notes name the script: a configured address
    // takes precedence in the wording.
    const platform::SystemProxySettings settings{
        .proxy = c.staticProxy, .autoDetect = true, .autoConfigUrl = c.script};
    // The fallback is built from the same static proxy as the settings, since planFromAnswer()
    // takes the proxy from the fallback and only the script's address from the settings.
    const ProxyPlan plan = planFromAnswer(answer, parseUrl("http://api.test/v1"),
                                          fromSystemSettings(c.staticProxy, ""), settings);
    EXPECT_EQ(tried(plan), c.tried);
    EXPECT_EQ(plan.note, c.note);
  }
}

}  // namespace
}  // namespace ruvo::http
