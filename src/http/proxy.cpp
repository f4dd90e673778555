#include "http/proxy.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "http/ip_address.h"

namespace ruvo::http {
namespace {

bool isProxyScheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "socks5" || scheme == "socks5h";
}

bool readable(const std::string& text) {
  return checkUrl(text).verdict != UrlCheck::Verdict::kCannotBuild;
}

// A value without a scheme that a proxy can have ("proxy:3128", "10.0.0.1:3128") is read as an
// http proxy.
std::optional<Url> parseProxy(const std::string& value) {
  if (value.empty()) return std::nullopt;
  if (readable(value)) {
    Url url = parseUrl(value);
    if (isProxyScheme(url.schemeName()) && url.hasAuthority) return url;
  }
  const std::string withScheme = "http://" + value;
  if (!readable(withScheme)) return std::nullopt;
  return parseUrl(withScheme);
}

std::string defaultPort(const std::string& scheme) {
  if (scheme == "https") return "443";
  if (scheme == "http") return "80";
  return "1080";
}

// socks5 proxies are handed the host name, so names resolve on the proxy's side of the network.
std::string curlProxy(const Url& proxy) {
  std::string scheme = proxy.schemeName();
  if (scheme == "socks5") scheme = "socks5h";
  std::string out = scheme + "://";
  if (proxy.hasUserInfo) out += proxy.userInfo + "@";
  out += proxy.host + ":";
  out += proxy.hasPort && !proxy.port.empty() ? proxy.port : defaultPort(proxy.schemeName());
  return out;
}

std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// "host:port" or "[v6]:port" with a non-empty port; false for anything else.
bool splitHostPort(std::string_view entry, std::string_view& host, std::string_view& port) {
  std::size_t colon;
  if (!entry.empty() && entry[0] == '[') {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos || entry.substr(close + 1, 1) != ":") return false;
    host = entry.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = entry.find(':');
    if (colon == std::string_view::npos || entry.find(':', colon + 1) != std::string_view::npos) {
      return false;
    }
    host = entry.substr(0, colon);
  }
  port = entry.substr(colon + 1);
  return true;
}

bool portMatches(std::string_view wanted, const std::string& port) {
  return wanted.empty() || wanted == port;
}

// One entry of the list: an address range, an address with or without a port, or a domain (which
// also covers its subdomains; ".domain" and "*.domain" only the subdomains) with or without one.
bool entryMatches(std::string_view entry, const std::string& host,
                  const std::optional<IpAddress>& ip, const std::string& port) {
  if (const auto range = parseIpRange(entry)) return ip && range->contains(*ip);
  std::string_view entryHost = entry;
  std::string_view entryPort;
  if (!splitHostPort(entry, entryHost, entryPort)) entryHost = entry;
  if (entryHost.empty()) return false;
  if (const auto address = parseIpAddress(entryHost)) {
    return ip && *address == *ip && portMatches(entryPort, port);
  }
  if (entryHost.starts_with("*.")) entryHost.remove_prefix(1);
  const bool matchesItself = entryHost[0] != '.';
  const std::string suffix = matchesItself ? "." + std::string(entryHost) : std::string(entryHost);
  const bool hit = host.ends_with(suffix) || (matchesItself && host == suffix.substr(1));
  return hit && portMatches(entryPort, port);
}

}  // namespace

bool isExempt(const std::string& noProxy, const std::string& host, const std::string& port) {
  const std::optional<IpAddress> ip = parseIpAddress(host);
  const std::string_view list = noProxy;
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string entry = ascii::toLower(trimmed(list.substr(start, comma - start)));
    if (entry == "*") return true;
    if (!entry.empty() && entryMatches(entry, host, ip, port)) return true;
    start = comma + 1;
  }
  return false;
}

ProxyChoice chooseProxy(const Url& target, const ProxyEnvironment& environment) {
  const std::string scheme = target.schemeName();
  std::optional<Url> proxy;
  if (scheme == "https") proxy = parseProxy(environment.httpsProxy);
  if (scheme == "http") {
    proxy = parseProxy(environment.httpProxy);
    if (proxy && environment.cgi) {
      return ProxyChoice{ProxyChoice::Kind::kRefused,
                         {},
                         "refusing to use HTTP_PROXY value in CGI environment "
                         "(REQUEST_METHOD is set)"};
    }
  }
  if (!proxy) return {};
  const std::string host = target.hostName();
  if (host == "localhost") return {};
  if (environment.plainHostsDirect && host.find_first_of(".:") == std::string::npos) return {};
  if (const auto ip = parseIpAddress(host); ip && ip->isLoopback()) return {};
  if (isExempt(environment.noProxy, host, target.effectivePort())) return {};
  return ProxyChoice{ProxyChoice::Kind::kProxy, curlProxy(*proxy), {}};
}

}  // namespace ruvo::http
