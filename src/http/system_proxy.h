#pragma once
// Where the proxy settings come from: the proxy variables, or, when none is set, the settings of
// the user's system (on Windows the proxy set in Windows' settings).

#include <string_view>

#include "http/proxy.h"

namespace ruvo::http {

/// The proxy environment that Windows' static proxy settings mean. `proxy` is WinHTTP's proxy
/// list: "host:port" for every scheme, or per scheme
/// "http=host:port;https=host:port;socks=host:port" (a SOCKS entry serves the schemes that have no
/// entry of their own, as SOCKS version 4, the way Windows reads it). `bypass` is its exception
/// list, matched as Windows matches it (BypassList). Failure causes name "the Windows proxy
/// setting" and "the Windows proxy bypass list".
ProxyEnvironment fromSystemSettings(std::string_view proxy, std::string_view bypass);

/// The proxy variables; when none of HTTP_PROXY, HTTPS_PROXY, NO_PROXY (in either case) is set,
/// the system's settings instead. REQUEST_METHOD counts either way.
ProxyEnvironment proxyEnvironment();

}  // namespace ruvo::http
