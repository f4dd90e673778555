#pragma once
// Where the proxy settings come from: the proxy variables, or, when none is set, the settings of
// the user's system (on Windows: automatic detection and the setup script, evaluated by WinHTTP
// for each address, then the static proxy set in Windows' settings).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/proxy.h"
#include "http/url.h"
#include "platform/platform.h"

namespace ruvo::http {

/// The proxy environment that Windows' static proxy settings mean. `proxy` is WinHTTP's proxy
/// list: "host:port" for every scheme, or per scheme
/// "http=host:port;https=host:port;socks=host:port". The plain entry serves every scheme without
/// an entry of its own, and a SOCKS entry only the schemes that neither names, as SOCKS version 4
/// the way Windows reads it. Entries are separated by ';' or blanks; blanks around '=' join, as
/// Windows reads "http = host:port". `bypass` is its exception list, matched as Windows matches it
/// (BypassList). Failure causes name "the Windows proxy setting".
ProxyEnvironment fromSystemSettings(std::string_view proxy, std::string_view bypass);

/// The proxies to try for one request, in order: the next one is tried when one cannot be
/// reached (resolved or connected to).
struct ProxyPlan {
  std::vector<ProxyChoice> choices;  ///< never empty
  /// Why the automatic configuration was not used, for a failure cause to add ("" for none):
  /// "the proxy setup script \"http://wpad/wpad.dat\" could not be fetched: WinHTTP error 12167".
  std::string note;
};

/// The plan that WinHTTP's answer for `target` means. Its list ("a:1;b:2", ';' or blanks between
/// entries, read as the static list is read, "DIRECT" for going direct) is followed in order;
/// an answer without a usable entry goes direct. When no script could be found, fetched or run,
/// the plan is `fallback`'s (the static settings), and the note names the script's address
/// (`settings.autoConfigUrl`) or automatic detection.
ProxyPlan planFromAnswer(const platform::AutomaticProxy& answer, const Url& target,
                         const ProxyEnvironment& fallback,
                         const platform::SystemProxySettings& settings);

/// The proxy settings of one exchange: the proxy variables; when none of HTTP_PROXY, HTTPS_PROXY,
/// NO_PROXY (in either case) is set, the system's settings instead. REQUEST_METHOD counts either
/// way.
class ProxySettings {
 public:
  static ProxySettings read();

  /// What to try for `target`. With the system's automatic configuration, WinHTTP is asked for
  /// this address (never for loopback, which always goes direct).
  ProxyPlan planFor(const Url& target) const;

 private:
  ProxyEnvironment environment_;
  platform::SystemProxySettings system_;
  bool automatic_ = false;
};

/// Stands in for the system's automatic configuration, for tests: while set, a run with no proxy
/// variable has no static settings and asks `answer` about every address. Empty to undo.
void setAutomaticProxyForTesting(
    std::function<platform::AutomaticProxy(const std::string&)> answer);

}  // namespace ruvo::http
