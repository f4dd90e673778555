#pragma once
// The proxy for a request, chosen from a snapshot of the proxy environment variables. Pure: the
// caller reads the environment (platform/) and hands the values in.

#include <string>
#include <utility>
#include <vector>

#include "http/bypass_list.h"
#include "http/url.h"

namespace ruvo::http {

struct ProxyEnvironment {
  std::string httpProxy;   ///< the first non-empty of HTTP_PROXY, http_proxy
  std::string httpsProxy;  ///< the first non-empty of HTTPS_PROXY, https_proxy
  std::string noProxy;     ///< the first non-empty of NO_PROXY, no_proxy
  bool cgi = false;  ///< REQUEST_METHOD is set: HTTP_PROXY may have come from a request header
  /// Where each proxy value came from, as failure causes name it ("HTTP_PROXY value",
  /// "the Windows proxy setting").
  std::string httpProxySource = "HTTP_PROXY value";
  std::string httpsProxySource = "HTTPS_PROXY value";
  BypassList bypass{};  ///< Windows' exceptions, beside noProxy

  /// Reads the variables through `lookup` (name -> value, "" when unset).
  template <typename Lookup>
  static ProxyEnvironment from(Lookup lookup) {
    const auto firstOf = [&](const char* upper, const char* lower, std::string* source = nullptr) {
      std::string value = lookup(upper);
      if (source != nullptr) *source = std::string(value.empty() ? lower : upper) + " value";
      return value.empty() ? lookup(lower) : value;
    };
    ProxyEnvironment environment;
    environment.httpProxy = firstOf("HTTP_PROXY", "http_proxy", &environment.httpProxySource);
    environment.httpsProxy = firstOf("HTTPS_PROXY", "https_proxy", &environment.httpsProxySource);
    environment.noProxy = firstOf("NO_PROXY", "no_proxy");
    environment.cgi = !lookup("REQUEST_METHOD").empty();
    return environment;
  }
};

struct ProxyChoice {
  enum class Kind { kDirect, kProxy, kRefused } kind = Kind::kDirect;
  /// For kProxy, as libcurl takes it: the scheme (http, https, socks4, socks4a, socks5h), the
  /// host and always a port (libcurl's own default port is 1080 whatever the scheme), with any
  /// user part kept ('@' and a '%' that starts no escape percent-encoded).
  std::string proxy;
  /// For kProxy with a password: the user name and the password in each form a failure cause
  /// may show them: as written, as handed to libcurl, and decoded.
  std::vector<std::pair<std::string, std::string>> userParts;
  std::string cause;  ///< for kRefused; never holds the proxy's password
};

/// The proxy for a request to `target`: https URLs use httpsProxy, http URLs httpProxy, with
/// blanks, tabs and line breaks around the value ignored. A value without a scheme names an http
/// proxy; one that cannot be used (an unknown scheme, a bad host or port, a user part with a raw
/// '/', '?' or '#' before its '@', which leaves the host in doubt) refuses the request, so it never
/// goes around the proxy or to another one. Requests to "localhost" and its subdomains, to
/// loopback addresses and to hosts that noProxy or bypass lists go direct (a bypass entry that
/// cannot be read matches nothing, as in Windows). With `cgi` set, an http URL that would go
/// through an http proxy is refused.
ProxyChoice chooseProxy(const Url& target, const ProxyEnvironment& environment);

/// Whether `target` names "localhost", a name under it or a loopback address: such a request
/// never goes through a proxy, and no proxy setting is looked up for it.
bool isLoopbackTarget(const Url& target);

/// `text` (a failure cause) with the proxy's password hidden where it stands: each
/// "user:password@" of `choice`'s user parts becomes "user:***@". Text that merely looks like the
/// password elsewhere stays as it is.
std::string withoutProxyPassword(std::string text, const ProxyChoice& choice);

}  // namespace ruvo::http
