#pragma once
// The proxy for a request, chosen from a snapshot of the proxy environment variables. Pure: the
// caller reads the environment (platform/) and hands the values in.

#include <string>
#include <vector>

#include "http/url.h"

namespace ruvo::http {

struct ProxyEnvironment {
  std::string httpProxy;   ///< the first non-empty of HTTP_PROXY, http_proxy
  std::string httpsProxy;  ///< the first non-empty of HTTPS_PROXY, https_proxy
  std::string noProxy;     ///< the first non-empty of NO_PROXY, no_proxy
  bool cgi = false;  ///< REQUEST_METHOD is set: HTTP_PROXY may have come from a request header
  /// The variables the two proxy values came from, named in failure causes.
  std::string httpProxyName = "HTTP_PROXY";
  std::string httpsProxyName = "HTTPS_PROXY";
  bool plainHostsDirect = false;  ///< host names without a dot go direct (Windows' "<local>")

  /// Reads the variables through `lookup` (name -> value, "" when unset).
  template <typename Lookup>
  static ProxyEnvironment from(Lookup lookup) {
    const auto firstOf = [&](const char* upper, const char* lower, std::string* name = nullptr) {
      std::string value = lookup(upper);
      if (name != nullptr) *name = value.empty() ? lower : upper;
      return value.empty() ? lookup(lower) : value;
    };
    ProxyEnvironment environment;
    environment.httpProxy = firstOf("HTTP_PROXY", "http_proxy", &environment.httpProxyName);
    environment.httpsProxy = firstOf("HTTPS_PROXY", "https_proxy", &environment.httpsProxyName);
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
  /// For kProxy, the password of the user part as written and as libcurl decodes it ("" when
  /// none): text that must never be shown.
  std::vector<std::string> secrets;
  std::string cause;  ///< for kRefused; never holds the proxy's password
};

/// The proxy for a request to `target`: https URLs use httpsProxy, http URLs httpProxy, with
/// blanks, tabs and line breaks around the value ignored. A value without a scheme names an http
/// proxy; one that cannot be used (an unknown scheme, a bad host or port) refuses the request, so
/// it never goes around the proxy. Requests to "localhost" and its subdomains, to loopback
/// addresses and to hosts that noProxy lists go direct. With `cgi` set, an http URL that would go
/// through an http proxy is refused.
ProxyChoice chooseProxy(const Url& target, const ProxyEnvironment& environment);

}  // namespace ruvo::http
