#include "http/proxy_auth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table.h"

namespace ruvo::http {
namespace {

constexpr SignInsBuilt kLinux{true, true, false};  // Debian's libcurl: NTLM, GSS-API
constexpr SignInsBuilt kStatic{true, false, false};
constexpr SignInsBuilt kWindows{true, true, true};
constexpr ProxySignIn kWithUser{true, true, true, true, false};
constexpr ProxySignIn kNegotiateOnly{false, false, false, true, true};
constexpr ProxySignIn kWindowsLogon{false, false, true, true, true};
constexpr ProxySignIn kStaticWithUser{true, true, true, false, false};
constexpr ProxySignIn kNothing{false, false, false, false, false};

TEST(ProxyAuth, WhatEachProxyValueSignsInWith) {
  const struct {
    const char* proxy;
    SignInsBuilt built;
    ProxySignIn signIn;
  } cases[] = {
      {"http://user:pw@proxy:3128", kLinux, kWithUser},
      {"http://user@proxy:3128", kLinux, kWithUser},
      {"https://u%40corp:pw@proxy:443", kWindows, kWithUser},
      // No user: the Kerberos ticket, or the Windows logon, never an empty Basic or Digest.
      {"http://proxy:3128", kLinux, kNegotiateOnly},
      // Only what libcurl was built with: it refuses the rest.
      {"http://user:pw@proxy:3128", kStatic, kStaticWithUser},
      {"https://proxy:443", kStatic, kNothing},
      {"http://proxy:3128", kWindows, kWindowsLogon},
      // SOCKS has its own sign-in, from the user part alone.
      {"socks5h://proxy:1080", kLinux, kWithUser},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.proxy);
    const ProxySignIn signIn = proxySignIn(row.proxy, row.built);
    EXPECT_EQ(signIn.basic, row.signIn.basic);
    EXPECT_EQ(signIn.digest, row.signIn.digest);
    EXPECT_EQ(signIn.ntlm, row.signIn.ntlm);
    EXPECT_EQ(signIn.negotiate, row.signIn.negotiate);
    EXPECT_EQ(signIn.ownLogon, row.signIn.ownLogon);
  }
}

TEST(ProxyAuth, TheSchemesOfTheChallenges) {
  const struct {
    const char* name;
    std::vector<std::string> values;
    std::vector<std::string> schemes;
  } cases[] = {
      {"one a line", {"NTLM", "Negotiate", "Basic realm=\"corp\""}, {"NTLM", "Negotiate", "Basic"}},
      {"several in one value",
       {"Digest realm=\"a, b\", nonce=\"x=y\", qop=\"auth\", Basic realm=\"c\""},
       {"Digest", "Basic"}},
      {"each once", {"Basic realm=\"a\"", "basic realm=\"b\""}, {"Basic"}},
      {"a token68 after the scheme",
       {"Negotiate YIIC==", "NTLM TlRMTVNTUAACAAAA"},
       {"Negotiate", "NTLM"}},
      {"empty values", {"", " , "}, {}},
      {"escaped quote", {"Digest realm=\"a\\\", Basic b\", Bearer"}, {"Digest", "Bearer"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(challengedSchemes(row.values), row.schemes);
  }
}

TEST(ProxyAuth, TheRefusalNamesTheProxyTheSchemesAndWhatIsMissing) {
  const struct {
    const char* name;
    const char* proxy;
    std::vector<std::string> schemes;
    SignInsBuilt built;
    const char* cause;
  } cases[] = {
      {"wrong password",
       "http://bob:pw@127.0.0.1:3128",
       {"Digest", "Basic"},
       kLinux,
       "the proxy \"http://bob:pw@127.0.0.1:3128\" refused the request (407 Proxy Authentication "
       "Required); it asks to sign in with Digest, Basic"},
      {"no user",
       "http://127.0.0.1:3128",
       {"NTLM", "Basic"},
       kLinux,
       "the proxy \"http://127.0.0.1:3128\" refused the request (407 Proxy Authentication "
       "Required); it asks to sign in with NTLM, Basic; NTLM, Basic need a user and password in "
       "the proxy value"},
      {"no ticket",
       "http://127.0.0.1:3128",
       {"Negotiate"},
       kLinux,
       "the proxy \"http://127.0.0.1:3128\" refused the request (407 Proxy Authentication "
       "Required); it asks to sign in with Negotiate"},
      {"the static build",
       "http://127.0.0.1:3128",
       {"Negotiate", "Digest"},
       kStatic,
       "the proxy \"http://127.0.0.1:3128\" refused the request (407 Proxy Authentication "
       "Required); it asks to sign in with Negotiate, Digest; this build of ruvo cannot sign in "
       "with Negotiate; Digest needs a user and password in the proxy value"},
      {"an unknown scheme",
       "http://u:p@127.0.0.1:3128",
       {"Bearer"},
       kWindows,
       "the proxy \"http://u:p@127.0.0.1:3128\" refused the request (407 Proxy Authentication "
       "Required); it asks to sign in with Bearer; this build of ruvo cannot sign in with Bearer"},
      {"the Windows logon",
       "http://127.0.0.1:3128",
       {"NTLM"},
       kWindows,
       "the proxy \"http://127.0.0.1:3128\" refused the request (407 Proxy Authentication "
       "Required); it asks to sign in with NTLM"},
      {"no challenge",
       "http://127.0.0.1:3128",
       {},
       kLinux,
       "the proxy \"http://127.0.0.1:3128\" refused the request (407 Proxy Authentication "
       "Required) and named no way to sign in"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(proxyRefusal(row.proxy, row.schemes, row.built), row.cause);
  }
}

}  // namespace
}  // namespace ruvo::http
