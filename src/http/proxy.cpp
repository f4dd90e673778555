#include "http/proxy.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "base/text.h"
#include "http/ip_address.h"

namespace ruvo::http {
namespace {

bool isProxyScheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" ||
         scheme == "socks5" || scheme == "socks5h";
}

bool isSchemeWord(std::string_view word) {
  return !word.empty() && ascii::isLetter(word[0]) &&
         std::all_of(word.begin(), word.end(), [](char c) {
           return ascii::isLetter(c) || ascii::isDigit(c) || c == '+' || c == '-' || c == '.';
         });
}

// The user part as libcurl is handed it: libcurl decodes escapes in it, so an '@' (which would
// end it early) and a '%' that starts no escape (libcurl keeps such a '%' as it is) are escaped.
std::string escapedUserInfo(std::string_view userInfo) {
  std::string out;
  for (std::size_t i = 0; i < userInfo.size(); ++i) {
    const char c = userInfo[i];
    const bool escape = i + 2 < userInfo.size() && ascii::isHexDigit(userInfo[i + 1]) &&
                        ascii::isHexDigit(userInfo[i + 2]);
    if (c == '@') {
      out += "%40";
    } else if (c == '%' && !escape) {
      out += "%25";
    } else {
      out += c;
    }
  }
  return out;
}

std::string decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && ascii::isHexDigit(text[i + 1]) &&
        ascii::isHexDigit(text[i + 2])) {
      out += static_cast<char>(ascii::hexValue(text[i + 1]) * 16 + ascii::hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool isValidPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  if (!std::all_of(port.begin(), port.end(), ascii::isDigit)) return false;
  const long value = std::stol(port);
  return value >= 1 && value <= 65535;
}

struct ParsedProxy {
  std::string scheme;       ///< lower case; "socks5" already turned into "socks5h"
  Url url;                  ///< scheme, user part, host and port; path, query and fragment dropped
  std::string rawUserInfo;  ///< the user part as written
  std::string problem;
};

// Reads a proxy value the way libcurl does: "scheme://[user[:password]@]host[:port][/...]", or
// without "scheme://" an http proxy. What follows the host and port is ignored.
ParsedProxy parseProxy(std::string_view value) {
  ParsedProxy parsed;
  std::string_view rest = value;
  parsed.scheme = "http";
  if (const std::size_t mark = value.find("://");
      mark != std::string_view::npos && isSchemeWord(value.substr(0, mark))) {
    parsed.scheme = ascii::toLower(value.substr(0, mark));
    rest = value.substr(mark + 3);
  }
  if (!isProxyScheme(parsed.scheme)) {
    parsed.problem = "unsupported proxy scheme " + text::quote(parsed.scheme);
    return parsed;
  }
  if (parsed.scheme == "socks5") parsed.scheme = "socks5h";
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // libcurl ends the user part at a raw '/', '?' or '#', so "user:123/x@proxy" would name the
  // host "user" on port 123: with an '@' after one, no one can tell which host was meant.
  if (rest.find('@', authority.size()) != std::string_view::npos) {
    parsed.problem =
        "cannot tell the user part from the host: write \"/\", \"?\" and \"#\" in it as %2F, %3F "
        "and %23";
    return parsed;
  }
  const std::size_t at = authority.rfind('@');
  std::string checked = "http://";
  if (at != std::string_view::npos) {
    parsed.rawUserInfo = authority.substr(0, at);
    checked += escapedUserInfo(parsed.rawUserInfo) + "@";
  }
  checked += std::string(authority.substr(at == std::string_view::npos ? 0 : at + 1)) + "/";
  parsed.url = parseUrl(checked);
  if (parsed.url.host.empty()) {
    parsed.problem = "no proxy host";
  } else if (const UrlCheck check = checkUrl(checked); check.verdict != UrlCheck::Verdict::kOk) {
    parsed.problem = check.cause;
  } else if (parsed.url.hasPort && !parsed.url.port.empty() && !isValidPort(parsed.url.port)) {
    parsed.problem = "invalid proxy port " + text::quote(parsed.url.port);
  }
  return parsed;
}

std::string defaultPort(const std::string& scheme) {
  if (scheme == "https") return "443";
  if (scheme == "http") return "80";
  return "1080";
}

// socks5 proxies are handed the host name, so names resolve on the proxy's side of the network.
std::string curlProxy(const ParsedProxy& proxy) {
  std::string out = proxy.scheme + "://";
  if (proxy.url.hasUserInfo) out += proxy.url.userInfo + "@";
  out += proxy.url.host + ":";
  out += proxy.url.hasPort && !proxy.url.port.empty() ? proxy.url.port : defaultPort(proxy.scheme);
  return out;
}

// The user name and password as written, as handed to libcurl and as libcurl decodes them; none
// without a password.
std::vector<std::pair<std::string, std::string>> userPartsOf(const ParsedProxy& proxy) {
  std::vector<std::pair<std::string, std::string>> parts;
  const std::size_t colon = proxy.url.userInfo.find(':');
  if (colon == std::string::npos) return parts;
  const std::string user = proxy.url.userInfo.substr(0, colon);
  const std::string password = proxy.url.userInfo.substr(colon + 1);
  const std::size_t rawColon = proxy.rawUserInfo.find(':');
  for (auto part :
       {std::pair{proxy.rawUserInfo.substr(0, rawColon), proxy.rawUserInfo.substr(rawColon + 1)},
        std::pair{user, password}, std::pair{decoded(user), decoded(password)}}) {
    if (std::find(parts.begin(), parts.end(), part) == parts.end()) {
      parts.push_back(std::move(part));
    }
  }
  return parts;
}

// "HTTP_PROXY value "http://user:***@proxy:99999"": the value as it was set, with everything from
// the first ':' of the user part to the last '@' hidden. The user part is taken to run to the
// last '@' whatever stands before it, so no reading of the value shows any of the password.
std::string describe(const std::string& source, std::string_view value) {
  std::size_t start = 0;
  if (const std::size_t mark = value.find("://");
      mark != std::string_view::npos && isSchemeWord(value.substr(0, mark))) {
    start = mark + 3;
  }
  std::string shown(value);
  const std::size_t at = value.rfind('@');
  const std::size_t colon = value.find(':', start);
  if (at != std::string_view::npos && at >= start && colon < at) {
    shown = std::string(value.substr(0, colon + 1)) + "***" + std::string(value.substr(at));
  }
  return source + " " + text::quote(shown);
}

// The host name without the trailing dot of a fully qualified name ("example.com.").
std::string withoutTrailingDot(std::string host) {
  if (host.size() > 1 && host.back() == '.') host.pop_back();
  return host;
}

// libcurl connects to "localhost" and every name under it on this machine, without a look-up.
bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  const std::optional<IpAddress> address = parseHostAddress(host);
  return address && address->isLoopback();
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
  if (entryHost.size() > 1 && entryHost.back() == '.') entryHost.remove_suffix(1);
  if (entryHost.empty()) return false;
  if (const auto address = parseIpAddress(entryHost)) {
    return ip && *address == *ip && portMatches(entryPort, port);
  }
  // Names match names: "2.3" is no suffix of the address 10.1.2.3.
  if (ip) return false;
  if (entryHost.starts_with("*.")) entryHost.remove_prefix(1);
  const bool matchesItself = entryHost[0] != '.';
  std::string suffix = matchesItself ? "." : "";
  suffix += entryHost;
  const bool hit = host.ends_with(suffix) || (matchesItself && host == suffix.substr(1));
  return hit && portMatches(entryPort, port);
}

// Whether `noProxy` exempts host:port (host as Url::hostName() gives it; a trailing dot is
// ignored, and an address host matches address entries only).
bool isExempt(const std::string& noProxy, const std::string& hostName, const std::string& port) {
  const std::string host = withoutTrailingDot(hostName);
  const std::optional<IpAddress> ip = parseHostAddress(host);
  const std::string_view list = noProxy;
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string entry = ascii::toLower(ascii::trimBlanks(list.substr(start, comma - start)));
    if (entry == "*") return true;
    if (!entry.empty() && entryMatches(entry, host, ip, port)) return true;
    start = comma + 1;
  }
  return false;
}

ProxyChoice refused(std::string cause) {
  return ProxyChoice{ProxyChoice::Kind::kRefused, {}, {}, std::move(cause)};
}

}  // namespace

ProxyChoice chooseProxy(const Url& target, const ProxyEnvironment& environment) {
  const std::string scheme = target.schemeName();
  if (scheme != "https" && scheme != "http") return {};
  const bool https = scheme == "https";
  const std::string_view value =
      ascii::trimBlanks(https ? environment.httpsProxy : environment.httpProxy);
  const std::string& source = https ? environment.httpsProxySource : environment.httpProxySource;
  if (value.empty()) return {};
  const std::string host = withoutTrailingDot(target.hostName());
  if (isLoopbackHost(host)) return {};
  if (environment.bypass.matches(target)) return {};
  if (isExempt(environment.noProxy, host, target.effectivePort())) return {};
  if (!https && environment.cgi) {
    return refused("refusing to use " + source + " in CGI environment (REQUEST_METHOD is set)");
  }
  const ParsedProxy proxy = parseProxy(value);
  if (!proxy.problem.empty()) {
    return refused("cannot use the proxy in " + describe(source, value) + ": " + proxy.problem);
  }
  return ProxyChoice{ProxyChoice::Kind::kProxy, curlProxy(proxy), userPartsOf(proxy), {}};
}

bool isLoopbackTarget(const Url& target) {
  return isLoopbackHost(withoutTrailingDot(target.hostName()));
}

std::string withoutProxyPassword(std::string text, const ProxyChoice& choice) {
  for (const auto& [user, password] : choice.userParts) {
    const std::string written = user + ":" + password + "@";
    const std::string hidden = user + ":***@";
    for (std::size_t at = text.find(written); at != std::string::npos;
         at = text.find(written, at + hidden.size())) {
      text.replace(at, written.size(), hidden);
    }
  }
  return text;
}

}  // namespace ruvo::http
