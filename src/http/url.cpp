#include "http/url.h"

#include <algorithm>
#include <cstddef>

#include "base/text.h"

namespace ruvo::http {
namespace {

using Verdict = UrlCheck::Verdict;

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) {
  return isAsciiDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

UrlCheck fail(Verdict verdict, std::string cause) { return UrlCheck{verdict, std::move(cause)}; }

// The parts of a URL the checks look at. `scheme` and `authority` are views into the URL.
struct Parts {
  std::string_view scheme;
  std::string_view rest;  ///< everything after "scheme:"
  bool hasAuthority = false;
  std::string_view authority;  ///< between "//" and the first '/', '?' or '#'
};

enum class SchemeSplit { kFound, kNone, kMissing };

// A scheme is a letter followed by letters, digits, '+', '-' or '.', ended by ':'. Anything else
// before the first ':' (a digit first, a '/') means the URL has no scheme and is all path.
SchemeSplit splitScheme(std::string_view url, Parts& parts) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    if (isAsciiLetter(c)) continue;
    if (isAsciiDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return SchemeSplit::kMissing;
      parts.scheme = url.substr(0, i);
      parts.rest = url.substr(i + 1);
      return SchemeSplit::kFound;
    }
    break;
  }
  parts.rest = url;
  return SchemeSplit::kNone;
}

void splitAuthority(Parts& parts) {
  if (parts.rest.substr(0, 2) != "//") return;
  const std::string_view afterSlashes = parts.rest.substr(2);
  parts.hasAuthority = true;
  parts.authority = afterSlashes.substr(0, afterSlashes.find_first_of("/?#"));
}

// Splits on the last '@': a password may itself hold an '@' that was not escaped.
std::string_view hostAndPort(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

UrlCheck checkEscapes(std::string_view url) {
  for (std::size_t i = url.find('%'); i != std::string_view::npos; i = url.find('%', i + 1)) {
    if (i + 2 < url.size() && isHexDigit(url[i + 1]) && isHexDigit(url[i + 2])) continue;
    return fail(Verdict::kCannotBuild, "invalid URL escape " + text::quote(url.substr(i, 3)));
  }
  return {};
}

bool isHostCharacter(char c) {
  static constexpr std::string_view kOthers = "-._~!$&'()*+,;=%";
  // Bytes from 0x80 on belong to internationalised names, which libcurl converts itself.
  return isAsciiLetter(c) || isAsciiDigit(c) || kOthers.find(c) != std::string_view::npos ||
         static_cast<unsigned char>(c) >= 0x80;
}

UrlCheck checkHostCharacters(std::string_view host, std::string_view extra) {
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (isHostCharacter(host[i]) || extra.find(host[i]) != std::string_view::npos) continue;
    return fail(Verdict::kCannotBuild,
                "invalid character " + text::quote(host.substr(i, 1)) + " in host name");
  }
  return {};
}

// `colonPort` is "" or ":" followed by the port; an empty port means the scheme's default.
bool isValidOptionalPort(std::string_view colonPort) {
  if (colonPort.empty()) return true;
  return colonPort[0] == ':' && std::all_of(colonPort.begin() + 1, colonPort.end(),
                                            [](char c) { return isAsciiDigit(c); });
}

UrlCheck badPort(std::string_view colonPort) {
  return fail(Verdict::kCannotBuild, "invalid port " + text::quote(colonPort) + " after host");
}

// Splits host[:port] into the host name and ":port" and checks both. `host` is set only when the
// check passes.
UrlCheck checkHostAndPort(std::string_view hostPort, std::string_view& host) {
  std::string_view colonPort;
  std::string_view name = hostPort;
  std::string_view extra;
  if (!hostPort.empty() && hostPort[0] == '[') {
    const std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return fail(Verdict::kCannotBuild, "missing ']' in host");
    name = hostPort.substr(1, close - 1);
    colonPort = hostPort.substr(close + 1);
    extra = ":";  // IPv6 literal
  } else if (const std::size_t colon = hostPort.rfind(':'); colon != std::string_view::npos) {
    name = hostPort.substr(0, colon);
    colonPort = hostPort.substr(colon);
  }
  if (UrlCheck c = checkHostCharacters(name, extra); c.verdict != Verdict::kOk) return c;
  if (!isValidOptionalPort(colonPort)) return badPort(colonPort);
  host = name;
  return {};
}

UrlCheck checkSendable(const Parts& parts, std::string_view host) {
  if (!equalsIgnoringCase(parts.scheme, "http") && !equalsIgnoringCase(parts.scheme, "https")) {
    return fail(Verdict::kCannotSend, "unsupported protocol scheme " + text::quote(parts.scheme));
  }
  if (host.empty()) return fail(Verdict::kCannotSend, "no Host in request URL");
  return {};
}

}  // namespace

UrlCheck checkUrl(std::string_view url) {
  for (const char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return fail(Verdict::kCannotBuild, "invalid control character in URL");
    }
  }
  Parts parts;
  if (splitScheme(url, parts) == SchemeSplit::kMissing) {
    return fail(Verdict::kCannotBuild, "missing protocol scheme");
  }
  if (UrlCheck c = checkEscapes(url); c.verdict != Verdict::kOk) return c;
  splitAuthority(parts);
  std::string_view host;
  if (parts.hasAuthority) {
    UrlCheck c = checkHostAndPort(hostAndPort(parts.authority), host);
    if (c.verdict != Verdict::kOk) return c;
  }
  return checkSendable(parts, host);
}

std::string displayUrl(std::string_view url, bool withoutQuery) {
  Parts parts;
  splitScheme(url, parts);
  splitAuthority(parts);
  std::string shown(url);
  const std::size_t at = parts.authority.rfind('@');
  if (parts.hasAuthority && at != std::string_view::npos) {
    const std::string_view userInfo = parts.authority.substr(0, at);
    if (const std::size_t colon = userInfo.find(':'); colon != std::string_view::npos) {
      const auto passwordStart = static_cast<std::size_t>(userInfo.data() - url.data()) + colon + 1;
      shown.replace(passwordStart, userInfo.size() - colon - 1, "***");
    }
  }
  if (withoutQuery) shown.erase(std::min(shown.find('?'), shown.size()));
  return shown;
}

}  // namespace ruvo::http
