#pragma once
// Signing in to a proxy (never to the service): which schemes libcurl may answer a proxy's 407
// with, and the cause when a proxy still refuses. Pure: libcurl's build and the proxy's challenges
// are handed in.

#include <string>
#include <string_view>
#include <vector>

namespace ruvo::http {

/// What this libcurl can sign in with, besides Basic and Digest, which every build has.
struct SignInsBuilt {
  bool ntlm = false;
  bool negotiate = false;  ///< GSS-API (a Kerberos ticket) or SSPI (the Windows logon)
  bool sspi = false;       ///< NTLM and Negotiate speak as the logged-on Windows user
};

/// How libcurl is to answer a proxy.
struct ProxySignIn {
  bool basic = false;
  bool digest = false;
  bool ntlm = false;
  bool negotiate = false;
  /// The proxy value names no user: sign in as the user who runs ruvo (a Kerberos ticket, the
  /// Windows logon), libcurl being handed an empty user and password.
  bool ownLogon = false;
};

/// For a proxy as libcurl takes it ("scheme://[user[:password]@]host:port"). With a user, any of
/// Basic, Digest, NTLM and Negotiate; without one, an http or https proxy gets only what signs in
/// as the user running ruvo: Negotiate, and NTLM through SSPI. Only what this libcurl was built
/// with is named; libcurl's NTLM helper program is never run.
ProxySignIn proxySignIn(std::string_view curlProxy, const SignInsBuilt& built);

/// The schemes as CURLOPT_PROXYAUTH takes them (CURLAUTH_* bits).
unsigned long curlAuthBits(const ProxySignIn& signIn);

/// The scheme of each challenge in Proxy-Authenticate values, in order, each once, as written.
/// One value may hold several challenges separated by commas.
std::vector<std::string> challengedSchemes(const std::vector<std::string>& values);

/// The cause for a 407 that libcurl could not answer: names the proxy (the caller hides its
/// password) and the schemes it asks for, and says which of them this build cannot sign in with
/// and which need a user and password that the proxy value does not hold.
std::string proxyRefusal(std::string_view curlProxy, const std::vector<std::string>& schemes,
                         const SignInsBuilt& built);

}  // namespace ruvo::http
