#include "http/url.h"

#include <algorithm>
#include <cstddef>

#include "base/ascii.h"
#include "base/text.h"

namespace ruvo::http {
namespace {

using Verdict = UrlCheck::Verdict;

// ---------------------------------------------------------------------------------------------
// Splitting

enum class SchemeSplit { kFound, kNone, kMissing };

// A scheme is a letter followed by letters, digits, '+', '-' or '.', ended by ':'. Anything else
// before the first ':' (a digit first, a '/') means the text has no scheme and is all path.
SchemeSplit splitScheme(std::string_view text, std::string_view& scheme, std::string_view& rest) {
  rest = text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (ascii::isLetter(c)) continue;
    if (ascii::isDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return SchemeSplit::kMissing;
      scheme = text.substr(0, i);
      rest = text.substr(i + 1);
      return SchemeSplit::kFound;
    }
    break;
  }
  return SchemeSplit::kNone;
}

// host[:port], where a bracketed IPv6 literal may hold colons of its own. Text after the closing
// bracket that is no ":port" stays with the host, where the checks find it.
void splitHostPort(std::string_view hostPort, Url& url) {
  std::size_t colon = std::string_view::npos;
  if (!hostPort.empty() && hostPort[0] == '[') {
    const std::size_t close = hostPort.find(']');
    if (close != std::string_view::npos && hostPort.substr(close + 1, 1) == ":") colon = close + 1;
  } else {
    colon = hostPort.rfind(':');
  }
  url.host = hostPort.substr(0, colon);
  if (colon == std::string_view::npos) return;
  url.hasPort = true;
  url.port = hostPort.substr(colon + 1);
}

// Splits on the last '@': a password may itself hold an '@' that was not escaped.
void splitAuthority(std::string_view authority, Url& url) {
  url.hasAuthority = true;
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    url.hasUserInfo = true;
    url.userInfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  splitHostPort(authority, url);
}

std::string authorityText(const Url& url) {
  std::string out;
  if (url.hasUserInfo) out += url.userInfo + "@";
  out += url.host;
  if (url.hasPort) out += ":" + url.port;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Resolving

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.substr(0, 3) == "../") {
      input.remove_prefix(3);
    } else if (input.substr(0, 2) == "./") {
      input.remove_prefix(2);
    } else if (input.substr(0, 3) == "/./" || input == "/.") {
      input = input == "/." ? "/" : input.substr(2);
    } else if (input.substr(0, 4) == "/../" || input == "/..") {
      input = input == "/.." ? "/" : input.substr(3);
      output.erase(std::min(output.rfind('/'), output.size()));
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const std::size_t next = input.find('/', 1);
      const std::string_view segment = input.substr(0, next);
      output += segment;
      input.remove_prefix(segment.size());
    }
  }
  return output;
}

std::string mergePaths(const Url& base, const std::string& reference) {
  if (base.hasAuthority && base.path.empty()) return "/" + reference;
  const std::size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return reference;
  return base.path.substr(0, slash + 1) + reference;
}

void copyAuthority(const Url& from, Url& to) {
  to.hasAuthority = from.hasAuthority;
  to.hasUserInfo = from.hasUserInfo;
  to.userInfo = from.userInfo;
  to.host = from.host;
  to.hasPort = from.hasPort;
  to.port = from.port;
}

// ---------------------------------------------------------------------------------------------
// Checking

UrlCheck fail(Verdict verdict, std::string cause) { return UrlCheck{verdict, std::move(cause)}; }

UrlCheck checkEscapes(std::string_view url) {
  for (std::size_t i = url.find('%'); i != std::string_view::npos; i = url.find('%', i + 1)) {
    if (i + 2 < url.size() && ascii::isHexDigit(url[i + 1]) && ascii::isHexDigit(url[i + 2])) {
      continue;
    }
    return fail(Verdict::kCannotBuild, "invalid URL escape " + text::quote(url.substr(i, 3)));
  }
  return {};
}

bool isHostCharacter(char c) {
  static constexpr std::string_view kOthers = "-._~!$&'()*+,;=%";
  // Bytes from 0x80 on belong to internationalised names, which libcurl converts itself.
  return ascii::isLetter(c) || ascii::isDigit(c) || kOthers.find(c) != std::string_view::npos ||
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
  return colonPort[0] == ':' && std::all_of(colonPort.begin() + 1, colonPort.end(), ascii::isDigit);
}

UrlCheck badPort(std::string_view colonPort) {
  return fail(Verdict::kCannotBuild, "invalid port " + text::quote(colonPort) + " after host");
}

UrlCheck checkHostAndPort(std::string_view hostPort) {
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
  return {};
}

UrlCheck checkSendable(const Url& url) {
  if (url.schemeName() != "http" && url.schemeName() != "https") {
    return fail(Verdict::kCannotSend, "unsupported protocol scheme " + text::quote(url.scheme));
  }
  if (url.host.empty()) return fail(Verdict::kCannotSend, "no Host in request URL");
  return {};
}

// ---------------------------------------------------------------------------------------------
// The request form

// What a browser escapes in a path (and, less the quote, in a query): characters that cannot
// stand in a request line or that HTTP servers refuse.
bool needsEscape(char c, bool inQuery) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte >= 0x7F) return true;
  static constexpr std::string_view kPath = "\"<>`{}";
  static constexpr std::string_view kQuery = "\"<>";
  return (inQuery ? kQuery : kPath).find(c) != std::string_view::npos;
}

void appendEscaped(std::string& out, std::string_view part, bool inQuery) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : part) {
    if (!needsEscape(c, inQuery)) {
      out += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
}

}  // namespace

std::string Url::toString() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (hasAuthority) out += "//" + authorityText(*this);
  out += path;
  if (hasQuery) out += "?" + query;
  if (hasFragment) out += "#" + fragment;
  return out;
}

std::string Url::hostName() const {
  std::string_view name = host;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  return ascii::toLower(name);
}

std::string Url::effectivePort() const {
  if (hasPort && !port.empty()) return port;
  return schemeName() == "https" ? "443" : "80";
}

std::string Url::schemeName() const { return ascii::toLower(scheme); }

Url parseUrl(std::string_view text) {
  Url url;
  if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
    url.hasFragment = true;
    url.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  std::string_view scheme;
  std::string_view rest;
  splitScheme(text, scheme, rest);
  url.scheme = scheme;
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.hasQuery = true;
    url.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t slash = std::min(rest.find('/'), rest.size());
    splitAuthority(rest.substr(0, slash), url);
    rest.remove_prefix(slash);
  }
  url.path = rest;
  return url;
}

Url resolveReference(const Url& base, std::string_view reference) {
  const Url ref = parseUrl(reference);
  Url target;
  if (!ref.scheme.empty()) {
    target = ref;
    target.path = removeDotSegments(ref.path);
    return target;
  }
  target.scheme = base.scheme;
  if (ref.hasAuthority) {
    copyAuthority(ref, target);
    target.path = removeDotSegments(ref.path);
    target.hasQuery = ref.hasQuery;
    target.query = ref.query;
  } else {
    copyAuthority(base, target);
    if (ref.path.empty()) {
      target.path = base.path;
      target.hasQuery = ref.hasQuery || base.hasQuery;
      target.query = ref.hasQuery ? ref.query : base.query;
    } else {
      target.path = removeDotSegments(ref.path[0] == '/' ? ref.path : mergePaths(base, ref.path));
      target.hasQuery = ref.hasQuery;
      target.query = ref.query;
    }
  }
  target.hasFragment = ref.hasFragment;
  target.fragment = ref.fragment;
  return target;
}

UrlCheck checkUrl(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return fail(Verdict::kCannotBuild, "invalid control character in URL");
    }
  }
  std::string_view scheme;
  std::string_view rest;
  if (splitScheme(text, scheme, rest) == SchemeSplit::kMissing) {
    return fail(Verdict::kCannotBuild, "missing protocol scheme");
  }
  if (UrlCheck c = checkEscapes(text); c.verdict != Verdict::kOk) return c;
  const Url url = parseUrl(text);
  if (url.hasAuthority) {
    const std::string hostPort = url.host + (url.hasPort ? ":" + url.port : "");
    if (UrlCheck c = checkHostAndPort(hostPort); c.verdict != Verdict::kOk) return c;
  }
  return checkSendable(url);
}

std::string requestUrl(const Url& url) {
  std::string out = url.scheme + ":";
  if (url.hasAuthority) out += "//" + authorityText(url);
  appendEscaped(out, url.path, false);
  if (url.hasQuery) {
    out += '?';
    appendEscaped(out, url.query, true);
  }
  return out;
}

std::string displayUrl(std::string_view text, bool withoutQuery) {
  std::string shown(text);
  const Url url = parseUrl(text);
  if (url.hasUserInfo) {
    if (const std::size_t colon = url.userInfo.find(':'); colon != std::string::npos) {
      // The user part starts right after the first "//".
      const std::size_t passwordStart = shown.find("//") + 2 + colon + 1;
      shown.replace(passwordStart, url.userInfo.size() - colon - 1, "***");
    }
  }
  if (withoutQuery) shown.erase(std::min(shown.find('?'), shown.size()));
  return shown;
}

}  // namespace ruvo::http
