#include "http/redirect.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/ascii.h"
#include "base/text.h"
#include "http/url.h"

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
  return RedirectStep{RedirectStep::Kind::kFail, std::move(cause), std::move(url)};
}

// Rewrites `hop` into the request that follows a `status` redirect to `target`.
void rewrite(Hop& hop, long status, const Url& target) {
  Request& request = hop.request;
  const Url previous = parseUrl(request.url);
  request.url = target.toString();
  if (status == 301 || status == 302 || status == 303) {
    if (request.method != "GET" && request.method != "HEAD") request.method = "GET";
    request.body = std::string();  // released, not just emptied
    removeHeaders(request.headers, kBodyHeaders);
  }
  // Credentials go neither to another host nor over plain http once the exchange used https.
  if (!isDomainOrSubdomain(target.hostName(), hop.firstHost) || leavesHttps(previous, target)) {
    hop.sensitiveDropped = true;
  }
  if (hop.sensitiveDropped) removeHeaders(request.headers, kSensitiveHeaders);
  removeHeaders(request.headers, std::array<std::string_view, 1>{"Referer"});
  if (std::string referer = refererFor(previous, target); !referer.empty()) {
    request.headers.emplace_back("Referer", std::move(referer));
  }
}

}  // namespace

bool isDomainOrSubdomain(const std::string& host, const std::string& parent) {
  if (host == parent) return true;
  // An IPv6 literal has no subdomains.
  if (host.find_first_of(":%") != std::string::npos) return false;
  return host.size() > parent.size() && host.ends_with(parent) &&
         host[host.size() - parent.size() - 1] == '.';
}

Hop firstHop(Request request) {
  std::string host = parseUrl(request.url).hostName();
  return Hop{std::move(request), std::move(host)};
}

bool isRedirect(long status, const std::string& location) {
  return isRedirectStatus(status) && !location.empty();
}

RedirectStep followRedirect(Hop& hop, long status, const std::string& location, int requestsMade) {
  if (const UrlCheck check = checkUrl(location); check.verdict == UrlCheck::Verdict::kCannotBuild) {
    return fail("failed to parse Location header " + text::quote(location) + ": " + check.cause,
                hop.request.url);
  }
  if (requestsMade >= kMaxRequests) {
    return fail("stopped after " + std::to_string(kMaxRequests) + " redirects", location);
  }
  rewrite(hop, status, resolveReference(parseUrl(hop.request.url), location));
  return {};
}

}  // namespace ruvo::http
