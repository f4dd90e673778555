/*
 * Checks isRedirect, followRedirect and isDomainOrSubdomain on hand-built hops. A case builds a
 * starting hop with post() or request(), and follow() passes it by value to followRedirect,
 * returning both the step and the rewritten copy, so one starting hop serves many cases. Chains
 * are made by feeding a returned hop into the next follow(), or by letting followRedirect rewrite
 * a single hop in place. Header lists are compared by name and in order, so a header that changed
 * its position fails a case just as a missing one does.
 */
#include "http/redirect.h"

#include <gtest/gtest.h>

#include <string>

#include "table.h"

namespace ruvo::http {
namespace {

using test::rowName;
using Kind = RedirectStep::Kind;

// Carries one header that describes the body and one credential, so a case can tell the two kinds
// of loss apart: dropping the body takes Content-Type away, leaving the first host's domain takes
// Authorization away.
Hop post(std::string url) {
  return firstHop(Request{"POST",
                          std::move(url),
                          {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}},
                          R"({"model":"m"})"});
}

// The body stays empty, which suits the GET and HEAD cases.
Hop request(std::string method, std::string url, Headers headers) {
  return firstHop(Request{std::move(method), std::move(url), std::move(headers), {}});
}

// The step for a redirect reply to `hop`, and the hop it leaves.
struct Followed {
  RedirectStep step;
  // After kFail this is the hop as it was handed in.
  Hop next;
};
// Takes the hop by value: followRedirect rewrites its argument, and the caller's hop must stay
// usable for the next case. The default requestsMade of 1 means that the reply answers the
// exchange's first request.
Followed follow(Hop hop, long status, const std::string& location, int requestsMade = 1) {
  const RedirectStep step = followRedirect(hop, status, location, requestsMade);
  return {step, std::move(hop)};
}

// Names are joined as stored, without changing their case, and a repeated header shows up twice. A
// hop without headers gives "".
std::string headerNames(const Hop& hop) {
  std::string names;
  for (const auto& [name, value] : hop.request.headers) names += (names.empty() ? "" : ",") + name;
  return names;
}

// Matches the name exactly, case included, and returns the first match. "(none)" keeps an absent
// header apart from one with an empty value.
std::string header(const Hop& hop, const std::string& name) {
  for (const auto& [n, value] : hop.request.headers) {
    if (n == name) return value;
  }
  return "(none)";
}

TEST(Redirect, WhichRepliesAreFollowedAndHow) {
  // The path has several segments so that resolution shows: "x" replaces only the last one, giving
  // /v1/chat/x, while "/v2/x" replaces the whole path. "//evil.test/steal" takes over just the
  // scheme, http.
  const Hop first = post("http://api.example.com/v1/chat/completions");
  const struct {
    long status;
    std::string location;
    // When false, the fields after it are not read.
    bool redirect;
    std::string method;  ///< of the next hop
    bool withBody;
    std::string url;
    // Another port on the same host keeps Authorization, as the 8080 row shows: the domain rule
    // compares host names only.
    std::string headers;  ///< names, in order
  } cases[] = {
      {301, "/v2/x", true, "GET", false, "http://api.example.com/v2/x", "Authorization,Referer"},
      {302, "x", true, "GET", false, "http://api.example.com/v1/chat/x", "Authorization,Referer"},
      {303, "http://api.example.com:8080/y", true, "GET", false, "http://api.example.com:8080/y",
       "Authorization,Referer"},
      {307, "/v2/chat/completions", true, "POST", true,
       "http://api.example.com/v2/chat/completions", "Content-Type,Authorization,Referer"},
      {308, "https://eu.api.example.com/v1", true, "POST", true, "https://eu.api.example.com/v1",
       "Content-Type,Authorization,Referer"},
      // A foreign host does not get the credentials.
      {307, "https://example.com/v1", true, "POST", true, "https://example.com/v1",
       "Content-Type,Referer"},
      {302, "//evil.test/steal", true, "GET", false, "http://evil.test/steal", "Referer"},
      // Ordinary replies: not a redirect status, or no location.
      {200, "/elsewhere", false, "", false, "", ""},
      {304, "/elsewhere", false, "", false, "", ""},
      {300, "/elsewhere", false, "", false, "", ""},
      {302, "", false, "", false, "", ""},
      {308, "", false, "", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.status, c.location));
    ASSERT_EQ(isRedirect(c.status, c.location), c.redirect);
    // followRedirect expects a reply that isRedirect accepts, so the other rows end here.
    if (!c.redirect) continue;
    const auto [step, next] = follow(first, c.status, c.location);
    // Must hold before the rest is checked: a failed step leaves the hop unchanged, and the
    // comparisons below would then describe the old request.
    ASSERT_EQ(step.kind, Kind::kFollow);
    EXPECT_EQ(next.request.method, c.method);
    EXPECT_EQ(next.request.body, c.withBody ? first.request.body : "");
    EXPECT_EQ(next.request.url, c.url);
    EXPECT_EQ(headerNames(next), c.headers);
  }
}

TEST(Redirect, GetStaysGetAndOnlyBodyHeadersLeaveWithTheBody) {
  const Hop get =
      request("GET", "http://h/tokens/check?api_key=k", {{"Authorization", "Bearer k"}});
  EXPECT_EQ(follow(get, 301, "/t").next.request.method, "GET");
  // A 303 turns POST into GET but leaves HEAD alone, since HEAD has no body to lose.
  EXPECT_EQ(follow(request("HEAD", "http://h/", {}), 303, "/t").next.request.method, "HEAD");
  // Five headers replace those of post(). The lower-case "content-type" shows that body headers
  // are recognised whatever their case.
  Hop withAll = post("http://h/");
  withAll.request.headers = {{"content-type", "a"},
                             {"Content-Encoding", "b"},
                             {"Content-Language", "c"},
                             {"Content-Location", "d"},
                             {"X-Other", "e"}};
  // 302 turns the POST into a GET, so the four Content- headers go with the body. 307 keeps method
  // and body, and with them the headers.
  EXPECT_EQ(headerNames(follow(withAll, 302, "/t").next), "X-Other,Referer");
  EXPECT_EQ(headerNames(follow(withAll, 307, "/t").next),
            "content-type,Content-Encoding,Content-Language,Content-Location,X-Other,Referer");
}

TEST(Redirect, CredentialsStayBehindOnceAForeignHostWasVisited) {
  Hop first = post("http://api.example.com/v1");
  first.request.headers = {
      {"Authorization", "a"},       {"WWW-Authenticate", "b"},   {"Cookie", "c"}, {"Cookie2", "d"},
      {"Proxy-Authorization", "e"}, {"Proxy-Authenticate", "f"}, {"X-Kept", "g"}};
  // other.test is outside api.example.com, so the six credential headers go and only X-Kept
  // remains, with the new Referer behind it.
  const Followed away = follow(first, 307, "http://other.test/v1");
  EXPECT_EQ(headerNames(away.next), "X-Kept,Referer");
  EXPECT_TRUE(away.next.sensitiveDropped);
  // Back at the first host, and at a subdomain of it: still nothing, since they were dropped.
  const Followed back = follow(away.next, 307, "http://api.example.com/v1", 2);
  EXPECT_EQ(headerNames(back.next), "X-Kept,Referer");
  // A subdomain of the first host, reached directly, keeps them.
  const Followed sub = follow(first, 307, "http://eu.API.example.com/v1");
  // The one extra header is Referer. The capitals in "eu.API.example.com" do not matter, because
  // the host is compared without regard to case.
  EXPECT_EQ(sub.next.request.headers.size(), first.request.headers.size() + 1);
  EXPECT_FALSE(sub.next.sensitiveDropped);
}

TEST(Redirect, LeavingHttpsForHttpLeavesTheCredentialsBehindForGood) {
  const Hop first = post("https://api.example.com/v1");
  const Followed down = follow(first, 307, "http://api.example.com/v2");
  // Two rules act on this step: the credentials are dropped, and no Referer is sent from an https
  // address to an http one.
  EXPECT_EQ(headerNames(down.next), "Content-Type");
  EXPECT_TRUE(down.next.sensitiveDropped);
  const Followed up = follow(down.next, 307, "https://api.example.com/v3", 2);
  // Referer returns, since it is decided anew from each pair of addresses. Authorization does not,
  // because sensitiveDropped is carried along in the hop.
  EXPECT_EQ(headerNames(up.next), "Content-Type,Referer");
  // From http to https, and between https addresses, they travel on.
  EXPECT_EQ(headerNames(
                follow(post("http://api.example.com/v1"), 307, "https://api.example.com/v2").next),
            "Content-Type,Authorization,Referer");
  // The scheme in capitals still counts as https, so this is no downgrade.
  EXPECT_EQ(headerNames(follow(first, 307, "HTTPS://api.example.com/v2").next),
            "Content-Type,Authorization,Referer");
}

// Every hop is judged against the first request's host, not the hop before it: a chain that goes
// to a subdomain, back, and deeper keeps the credentials all the way; the first hop outside the
// domain (its parent domain included) drops them.
TEST(Redirect, CredentialsFollowAChainWithinTheFirstHostsDomain) {
  const Hop first = post("http://api.example.com/v1/chat/completions");
  const struct {
    std::string location;
    bool keeps;
  } chain[] = {
      {"http://eu.api.example.com/v1/chat/completions", true},
      {"http://api.example.com/v2/chat/completions", true},
      {"http://x.eu.API.example.com/v2", true},
      {"/v3", true},
      {"http://example.com/v3", false},
      {"http://api.example.com/v4", false},
  };
  // One hop is rewritten in place through the whole chain, so what an earlier step dropped stays
  // dropped. That is why the last row expects nothing although it returns to the first host.
  Hop hop = first;
  int requestsMade = 1;
  for (const auto& c : chain) {
    SCOPED_TRACE(c.location);
    // The count runs from 1 to 6 over the six rows, well below kMaxRequests, so the limit cannot
    // end the chain early.
    ASSERT_EQ(followRedirect(hop, 307, c.location, requestsMade++).kind, Kind::kFollow);
    EXPECT_EQ(header(hop, "Authorization"), c.keeps ? "Bearer k" : "(none)");
  }
}

TEST(Redirect, RefererIsThePreviousAddressWithoutUserPartOrQueryAndNeverFromHttpsToHttp) {
  const struct {
    std::string from, location, referer;
  } cases[] = {
      {"http://u:pw@h/a?x=1#f", "/b", "http://h/a"},
      {"https://h/v1/tokens/check?api_key=k", "https://other.test/", "https://h/v1/tokens/check"},
      {"http://h/a?", "/b", "http://h/a"},
      {"https://h/a", "https://h/b", "https://h/a"},
      {"https://h/a", "http://h/b", "(none)"},
      {"HTTPS://h/a", "HTTP://h/b", "(none)"},
      {"http://h/a", "https://h/b", "http://h/a"},
      {"http://h/a b", "/c", "http://h/a%20b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.from, c.location));
    Hop from = post(c.from);
    // A Referer left from an earlier hop must be replaced, or removed where none is allowed. As
    // header() returns the first match, a leftover "old" would fail the row.
    from.request.headers.emplace_back("Referer", "old");
    EXPECT_EQ(header(follow(from, 302, c.location, 2).next, "Referer"), c.referer);
  }
}

TEST(Redirect, TheTenthRedirectReplyEndsTheExchange) {
  const Hop first = post("http://h/v1/chat/completions");
  // With nine requests made, following this reply leads to the tenth, which kMaxRequests still
  // allows. After ten there is no room for another.
  EXPECT_EQ(follow(first, 302, "/next", 9).step.kind, Kind::kFollow);
  const auto [limit, unchanged] = follow(first, 302, "/next?api_key=k", 10);
  EXPECT_EQ(limit.kind, Kind::kFail);
  EXPECT_EQ(limit.cause, "stopped after 10 redirects");
  EXPECT_EQ(limit.url, "/next?api_key=k");  // the location as named
  // A failed step must not touch the hop, so the address is still the first one.
  EXPECT_EQ(unchanged.request.url, first.request.url);
}

TEST(Redirect, ALocationThatCannotBeReadEndsTheExchange) {
  const Hop first = post("http://h/v1");
  const RedirectStep bad = follow(first, 302, "http://a b/").step;
  EXPECT_EQ(bad.kind, Kind::kFail);
  EXPECT_EQ(bad.cause,
            "failed to parse Location header \"http://a b/\": invalid character \" \" in host "
            "name");
  // Here the address that sent the unreadable location is named, whereas the limit failure above
  // names the location itself.
  EXPECT_EQ(bad.url, "http://h/v1");
  // An unsupported scheme is followed; sending it then fails.
  EXPECT_EQ(follow(first, 302, "ftp://h/x").next.request.url, "ftp://h/x");
}

TEST(Redirect, DomainOrSubdomain) {
  EXPECT_TRUE(isDomainOrSubdomain("example.com", "example.com"));
  EXPECT_TRUE(isDomainOrSubdomain("a.b.example.com", "example.com"));
  // Ending in the parent's name is not enough: the character before it must be a dot, and here it
  // is a "d".
  EXPECT_FALSE(isDomainOrSubdomain("badexample.com", "example.com"));
  EXPECT_FALSE(isDomainOrSubdomain("example.com", "a.example.com"));
  // An IPv6 address has no subdomains. "::1" ends in "1", but after a colon, so only the equal
  // address matches.
  EXPECT_FALSE(isDomainOrSubdomain("::1", "1"));
  EXPECT_TRUE(isDomainOrSubdomain("::1", "::1"));
}

}  // namespace
}  // namespace ruvo::http
