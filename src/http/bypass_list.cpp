/*
 * Turns a proxy bypass list into entries and tells whether a URL matches one. parse() cuts the
 * text with settingsListEntries() and passes each piece to add(), which checks it and either
 * stores it or notes why it cannot be read, so a bad piece does not stop the rest. matches() works
 * on what add() stored and compares scheme and host through wildcardMatch().
 */
#include "http/bypass_list.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/text.h"

namespace ruvo::http {
namespace {

bool isListSeparator(char c) {
  return c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isSchemeCharacter(char c) {
  return ascii::isLetter(c) || ascii::isDigit(c) || c == '+' || c == '-' || c == '.' || c == '*';
}

// What a host name (or an address) holds, and the wildcard. Bytes from 0x80 on belong to
// internationalised names.
bool isPatternCharacter(char c) {
  // Where char is signed, a byte such as 0xC3 is negative and would fail the comparison without
  // the cast. '/' is not in the set, which is how address ranges are refused.
  return ascii::isLetter(c) || ascii::isDigit(c) || c == '-' || c == '.' || c == '_' || c == '*' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool isValidPort(std::string_view port) {
  if (port == "*") return true;
  // At most five digits reach std::stoi, so it cannot throw: the largest, 99999, fits an int and
  // fails the range check instead.
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ascii::isDigit)) {
    return false;
  }
  const int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

// Takes off one dot at most and leaves a lone "." alone, so the host does not become empty.
// Entries and URLs both pass through here, which makes "corp.example." and "corp.example" equal.
std::string withoutTrailingDot(std::string_view host) {
  if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
  return std::string(host);
}

// Splits "host[:port]" or "[v6]:port"; an unbracketed host with more colons than one is an IPv6
// pattern without a port. The problem, or "".
std::string splitHostPort(std::string_view text, std::string_view& host, std::string_view& port,
                          bool& v6) {
  // `port` is left untouched when the text names none: add() passes in an empty view, which then
  // stands for any port.
  v6 = false;
  std::size_t colon = std::string_view::npos;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return "missing \"]\"";
    v6 = true;
    host = text.substr(1, close - 1);
    const std::string_view after = text.substr(close + 1);
    if (after.empty()) return {};
    if (after[0] != ':')
      return "invalid character " + text::quote(after.substr(0, 1)) + " after \"]\"";
    colon = close + 1;
  } else {
    host = text;
    colon = text.find(':');
    if (colon == std::string_view::npos) return {};
    if (text.find(':', colon + 1) != std::string_view::npos) {
      v6 = true;
      return {};
    }
    host = text.substr(0, colon);
  }
  port = text.substr(colon + 1);
  return isValidPort(port) ? std::string() : "invalid port " + text::quote(port);
}

std::string checkHost(std::string_view host, bool v6) {
  if (host.empty()) return "no host";
  for (const char c : host) {
    if (isPatternCharacter(c) || (v6 && c == ':')) continue;
    return "invalid character " + text::quote(std::string(1, c)) + " in a host pattern";
  }
  if (host[0] == '.') {
// GCC 12 at -O3 warns of an overlap in the inlined copy of this std::string concatenation that
// cannot happen (a known false positive of its -Wrestrict with a literal + std::string): off for
// this statement only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    return "it names no host (" + text::quote("*" + std::string(host)) + " names the hosts under " +
           std::string(host.substr(1)) + ")";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  }
  return {};
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  // `star` is the last '*' seen, `resume` the text position where its run ends so far. For "*b"
  // against "abb" the '*' first takes 'a'; the next 'b' matches but leaves text over, so the '*'
  // takes that one too, and the last 'b' ends both.
  std::size_t star = std::string_view::npos, resume = 0;
  // Each mismatch after a '*' lets that '*' take one more character: no backtracking beyond
  // the last '*', so the work stays within pattern length times text length.
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The views point into the characters of `list` and must not outlive them. "a;; b" gives "a" and
// "b".
std::vector<std::string_view> settingsListEntries(std::string_view list) {
  std::vector<std::string_view> entries;
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = start;
    while (end < list.size() && !isListSeparator(list[end])) ++end;
    if (end > start) entries.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

BypassList BypassList::parse(std::string_view list) {
  BypassList bypass;
  for (const std::string_view entry : settingsListEntries(list)) bypass.add(entry);
  return bypass;
}

void BypassList::add(std::string_view text) {
  // Only notes the problem; each caller leaves add() afterwards, so a refused piece never reaches
  // entries_.
  const auto refuse = [&](std::string why) {
    if (unreadableEntry_.empty()) {
      unreadableEntry_ = text;
      whyUnreadable_ = std::move(why);
    }
  };
  if (text.starts_with('<')) {
    const std::string word = ascii::toLower(text);
    if (word == "<local>") {
      local_ = true;
    } else if (word != "<-loopback>") {
      refuse("unknown entry");
    }
    return;
  }
  Entry entry;
  std::string_view rest = text;
  if (const std::size_t mark = rest.find("://"); mark != std::string_view::npos) {
    const std::string_view scheme = rest.substr(0, mark);
    // '*' is allowed, so "http*" covers http and https. An empty scheme, as in "://host", is
    // refused here because an empty entry.scheme means any scheme to matches().
    if (scheme.empty() || !std::all_of(scheme.begin(), scheme.end(), isSchemeCharacter)) {
      return refuse("invalid scheme " + text::quote(scheme));
    }
    entry.scheme = ascii::toLower(scheme);
    rest.remove_prefix(mark + 3);
  }
  std::string_view host, port;
  bool v6 = false;
  if (std::string problem = splitHostPort(rest, host, port, v6); !problem.empty()) {
    return refuse(std::move(problem));
  }
  if (std::string problem = checkHost(host, v6); !problem.empty())
    return refuse(std::move(problem));
  entry.host = ascii::toLower(withoutTrailingDot(host));
  // "*" is stored as "", just like a missing port, so matches() needs one test for both.
  entry.port = port == "*" ? std::string() : std::string(port);
  entries_.push_back(std::move(entry));
}

bool BypassList::matches(const Url& url) const {
  const std::string host = withoutTrailingDot(url.hostName());
  // The colon keeps an IPv6 address, which may have no dot, from passing as a local name. The
  // trailing dot is already gone, so "intranet." counts as local.
  if (local_ && host.find_first_of(".:") == std::string::npos) return true;
  const std::string scheme = url.schemeName();
  const std::string port = url.effectivePort();
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return (entry.scheme.empty() || wildcardMatch(entry.scheme, scheme)) &&
           (entry.port.empty() || entry.port == port) && wildcardMatch(entry.host, host);
  });
}

}  // namespace ruvo::http
