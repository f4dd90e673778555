#include "http/system_proxy.h"

#include <string>
#include <vector>

#include "base/ascii.h"
#include "platform/platform.h"

namespace ruvo::http {
namespace {

bool isListSeparator(char c) {
  return c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::vector<std::string_view> entries(std::string_view list) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = start;
    while (end < list.size() && !isListSeparator(list[end])) ++end;
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool isDigits(std::string_view text) {
  if (text.empty() || text.size() > 3) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "10.*", "192.168.*", "192.168.1.*" (also with "*" for every missing part) as a CIDR range;
// "" for anything else.
std::string addressWildcard(std::string_view entry) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = entry.find('.', start);
    parts.push_back(entry.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() > 4 || parts.back() != "*") return {};
  std::size_t known = 0;
  while (known < parts.size() && isDigits(parts[known])) ++known;
  if (known == 0) return {};
  for (std::size_t i = known; i < parts.size(); ++i) {
    if (parts[i] != "*") return {};
  }
  std::string range;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) range += '.';
    range += i < known ? std::string(parts[i]) : "0";
  }
  return range + "/" + std::to_string(8 * known);
}

// One bypass entry as a NO_PROXY entry; "" when the rules have no form for it.
std::string bypassEntry(std::string_view entry) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (ascii::toLower(entry.substr(0, scheme.size())) == scheme)
      entry.remove_prefix(scheme.size());
  }
  if (entry == "*") return "*";
  if (entry.find('*') == std::string_view::npos) return std::string(entry);
  if (const std::string range = addressWildcard(entry); !range.empty()) return range;
  // "*.domain": the subdomains, as in NO_PROXY; other wildcards have no equivalent there.
  if (entry.starts_with("*.") && entry.find('*', 1) == std::string_view::npos) {
    return std::string(entry);
  }
  return {};
}

}  // namespace

ProxyEnvironment fromSystemSettings(std::string_view proxy, std::string_view bypass) {
  std::string every, http, https, socks;
  for (const std::string_view entry : entries(proxy)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (every.empty()) every = entry;
      continue;
    }
    const std::string scheme = ascii::toLower(entry.substr(0, equals));
    const std::string_view value = entry.substr(equals + 1);
    if (scheme == "http" && http.empty()) http = value;
    if (scheme == "https" && https.empty()) https = value;
    if (scheme == "socks" && socks.empty() && !value.empty()) {
      socks = value.find("://") == std::string_view::npos ? "socks5://" + std::string(value)
                                                          : std::string(value);
    }
  }
  const auto pick = [&](const std::string& own) {
    if (!own.empty()) return own;
    return every.empty() ? socks : every;
  };
  ProxyEnvironment environment;
  environment.httpProxy = pick(http);
  environment.httpsProxy = pick(https);
  environment.httpProxyName = environment.httpsProxyName = "the Windows proxy setting";
  for (const std::string_view entry : entries(bypass)) {
    if (ascii::toLower(entry) == "<local>") {
      environment.plainHostsDirect = true;
      continue;
    }
    // "<-loopback>" asks for loopback through the proxy, which ruvo never does.
    if (entry.starts_with("<")) continue;
    const std::string mapped = bypassEntry(entry);
    if (mapped.empty()) continue;
    if (!environment.noProxy.empty()) environment.noProxy += ',';
    environment.noProxy += mapped;
  }
  return environment;
}

ProxyEnvironment proxyEnvironment() {
  const ProxyEnvironment variables = ProxyEnvironment::from(platform::environmentVariable);
  for (const char* name :
       {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
    if (!platform::environmentVariable(name).empty()) return variables;
  }
  const platform::SystemProxySettings system = platform::systemProxySettings();
  if (system.proxy.empty()) return variables;
  ProxyEnvironment environment = fromSystemSettings(system.proxy, system.bypass);
  environment.cgi = variables.cgi;
  return environment;
}

}  // namespace ruvo::http
