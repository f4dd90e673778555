/*
 * Builds the proxy environment from the proxy variables or from the system's settings.
 * proxyEnvironment() reads the variables first and falls back to the system only when none is set.
 * fromSystemSettings() then collects one value per scheme and fills the gaps afterwards.
 */
#include "http/system_proxy.h"

#include <string>

#include "base/ascii.h"
#include "http/bypass_list.h"
#include "platform/platform.h"

namespace ruvo::http {

ProxyEnvironment fromSystemSettings(std::string_view proxy, std::string_view bypass) {
  std::string every, http, https, socks;
  for (const std::string_view entry : settingsListEntries(proxy)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      // The first bare entry wins; later ones are ignored.
      if (every.empty()) every = entry;
      continue;
    }
    const std::string scheme = ascii::toLower(entry.substr(0, equals));
    const std::string_view value = entry.substr(equals + 1);
    // An empty value leaves the slot open for a later entry. Schemes not tested here, such as
    // "ftp", are dropped.
    if (scheme == "http" && http.empty()) http = value;
    if (scheme == "https" && https.empty()) https = value;
    // Windows' own stack speaks SOCKS version 4 to this entry, names resolved on this side.
    if (scheme == "socks" && socks.empty() && !value.empty()) {
      socks = value.find("://") == std::string_view::npos ? "socks4://" + std::string(value)
                                                          : std::string(value);
    }
  }
  // A scheme's own entry comes first, then the bare one, then SOCKS, wherever each stood in the
  // list.
  const auto pick = [&](const std::string& own) {
    if (!own.empty()) return own;
    return every.empty() ? socks : every;
  };
  ProxyEnvironment environment;
  environment.httpProxy = pick(http);
  environment.httpsProxy = pick(https);
  environment.httpProxySource = environment.httpsProxySource = "the Windows proxy setting";
  environment.bypass = BypassList::parse(bypass);
  environment.bypassSource = "the Windows proxy bypass list";
  return environment;
}

ProxyEnvironment proxyEnvironment() {
  const ProxyEnvironment variables = ProxyEnvironment::from(platform::environmentVariable);
  // NO_PROXY alone is enough to keep the system's settings out.
  for (const char* name :
       {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
    if (!platform::environmentVariable(name).empty()) return variables;
  }
  const platform::SystemProxySettings system = platform::systemProxySettings();
  if (system.proxy.empty()) return variables;
  ProxyEnvironment environment = fromSystemSettings(system.proxy, system.bypass);
  // fromSystemSettings() leaves this flag alone, so it is carried over.
  environment.cgi = variables.cgi;
  return environment;
}

}  // namespace ruvo::http
