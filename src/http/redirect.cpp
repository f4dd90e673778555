#include "http/redirect.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/ascii.h"
#include "base/text.h"

namespace ruvo::http {
namespace {

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Credentials of the first host, never handed to another one.
constexpr std::array<std::string_view, 6> kSensitiveHeaders = {
    "Authorization", "Www-Authenticate",    "Cookie",
    "Cookie2",       "Proxy-Authorization", "Proxy-Authenticate"};
// They describe a body, which a redirect to GET leaves behind.
constexpr std::array<std::string_view, 4> kBodyHeaders = {"Content-Type", "Content-Encoding",
                                                          "Content-Language", "Content-Location"};

template <std::size_t N>
void removeHeaders(Headers& headers, const std::array<std::string_view, N>& names) {
  std::erase_if(headers, [&](const auto& header) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
      return ascii::equalsIgnoringCase(header.first, name);
    });
  });
}

bool leavesHttps(const Url& previous, const Url& next) {
  return previous.schemeName() == "https" && next.schemeName() == "http";
}

// The previous address without the user part (it may hold a password), the query (the token
// check's key travels there) and the fragment; nothing when the redirect leaves https for http.
std::string refererFor(const Url& previous, const Url& next) {
  if (leavesHttps(previous, next)) return {};
  Url shown = previous;
  shown.hasUserInfo = false;
  shown.userInfo.clear();
  shown.hasQuery = false;
  shown.query.clear();
  return requestUrl(shown);
}

RedirectStep fail(std::string cause, std::string url) {
  RedirectStep step;
  step.kind = RedirectStep::Kind::kFail;
  step.cause = std::move(cause);
  step.url = std::move(url);
  return step;
}

Hop followingHop(const Hop& first, const Hop& current, long status, const Url& target) {
  Hop next = current;
  next.url = target.toString();
  if (status == 301 || status == 302 || status == 303) {
    if (current.method != "GET" && current.method != "HEAD") next.method = "GET";
    next.withBody = false;
    removeHeaders(next.headers, kBodyHeaders);
  }
  // Credentials go neither to another host nor over plain http once the exchange used https.
  const Url previous = parseUrl(current.url);
  if (!isDomainOrSubdomain(target.hostName(), parseUrl(first.url).hostName()) ||
      leavesHttps(previous, target)) {
    next.sensitiveDropped = true;
  }
  if (next.sensitiveDropped) removeHeaders(next.headers, kSensitiveHeaders);
  removeHeaders(next.headers, std::array<std::string_view, 1>{"Referer"});
  if (std::string referer = refererFor(previous, target); !referer.empty()) {
    next.headers.emplace_back("Referer", std::move(referer));
  }
  return next;
}

}  // namespace

bool isDomainOrSubdomain(const std::string& host, const std::string& parent) {
  if (host == parent) return true;
  // An IPv6 literal has no subdomains.
  if (host.find_first_of(":%") != std::string::npos) return false;
  return host.size() > parent.size() && host.ends_with(parent) &&
         host[host.size() - parent.size() - 1] == '.';
}

RedirectStep nextHop(const Hop& first, const Hop& current, long status, const std::string& location,
                     int requestsMade) {
  if (!isRedirectStatus(status) || location.empty()) return {};
  if (const UrlCheck check = checkUrl(location); check.verdict == UrlCheck::Verdict::kCannotBuild) {
    return fail("failed to parse Location header " + text::quote(location) + ": " + check.cause,
                current.url);
  }
  if (requestsMade >= kMaxRequests) {
    return fail("stopped after " + std::to_string(kMaxRequests) + " redirects", location);
  }
  RedirectStep step;
  step.kind = RedirectStep::Kind::kFollow;
  step.next =
      followingHop(first, current, status, resolveReference(parseUrl(current.url), location));
  return step;
}

}  // namespace ruvo::http
