#pragma once
// The proxy for a request, chosen from a snapshot of the proxy environment variables. Pure: the
// caller reads the environment (platform/) and hands the values in.

#include <string>

#include "http/url.h"

namespace ruvo::http {

struct ProxyEnvironment {
  std::string httpProxy;   ///< the first non-empty of HTTP_PROXY, http_proxy
  std::string httpsProxy;  ///< the first non-empty of HTTPS_PROXY, https_proxy
  std::string noProxy;     ///< the first non-empty of NO_PROXY, no_proxy
  bool cgi = false;  ///< REQUEST_METHOD is set: HTTP_PROXY may have come from a request header
  bool plainHostsDirect = false;  ///< host names without a dot go direct (Windows' "<local>")

  /// Reads the variables through `lookup` (name -> value, "" when unset).
  template <typename Lookup>
  static ProxyEnvironment from(Lookup lookup) {
    const auto firstOf = [&](const char* upper, const char* lower) {
      std::string value = lookup(upper);
      return value.empty() ? lookup(lower) : value;
    };
    return ProxyEnvironment{firstOf("HTTP_PROXY", "http_proxy"),
                            firstOf("HTTPS_PROXY", "https_proxy"), firstOf("NO_PROXY", "no_proxy"),
                            !lookup("REQUEST_METHOD").empty()};
  }
};

struct ProxyChoice {
  enum class Kind { kDirect, kProxy, kRefused } kind = Kind::kDirect;
  /// For kProxy, as libcurl takes it: "http://", "https://" or "socks5h://", the host and always a
  /// port (libcurl's own default port is 1080 whatever the scheme), with any user part kept.
  std::string proxy;
  std::string cause;  ///< for kRefused
};

/// The proxy for a request to `target`: https URLs use httpsProxy, http URLs httpProxy; a value
/// without a usable scheme names an http proxy, and one that cannot be read is ignored. Requests to
/// "localhost", to loopback addresses and to hosts that noProxy lists go direct. With `cgi` set, an
/// http URL that has an http proxy configured is refused.
ProxyChoice chooseProxy(const Url& target, const ProxyEnvironment& environment);

/// Whether `noProxy` exempts host:port (host as Url::hostName() gives it).
bool isExempt(const std::string& noProxy, const std::string& host, const std::string& port);

}  // namespace ruvo::http
