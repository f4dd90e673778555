#include "http/redirect.h"

#include <gtest/gtest.h>

#include <string>

#include "table.h"

namespace ruvo::http {
namespace {

using test::rowName;
using Kind = RedirectStep::Kind;

Hop post(std::string url) {
  return Hop{"POST",
             std::move(url),
             {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}},
             true};
}

std::string headerNames(const Hop& hop) {
  std::string names;
  for (const auto& [name, value] : hop.headers) names += (names.empty() ? "" : ",") + name;
  return names;
}

std::string header(const Hop& hop, const std::string& name) {
  for (const auto& [n, value] : hop.headers) {
    if (n == name) return value;
  }
  return "(none)";
}

TEST(Redirect, WhichRepliesAreFollowedAndHow) {
  const Hop first = post("http://api.example.com/v1/chat/completions");
  const struct {
    long status;
    std::string location;
    Kind kind;
    std::string method;  ///< of the next hop
    bool withBody;
    std::string url;
    std::string headers;  ///< names, in order
  } cases[] = {
      {301, "/v2/x", Kind::kFollow, "GET", false, "http://api.example.com/v2/x",
       "Authorization,Referer"},
      {302, "x", Kind::kFollow, "GET", false, "http://api.example.com/v1/chat/x",
       "Authorization,Referer"},
      {303, "http://api.example.com:8080/y", Kind::kFollow, "GET", false,
       "http://api.example.com:8080/y", "Authorization,Referer"},
      {307, "/v2/chat/completions", Kind::kFollow, "POST", true,
       "http://api.example.com/v2/chat/completions", "Content-Type,Authorization,Referer"},
      {308, "https://eu.api.example.com/v1", Kind::kFollow, "POST", true,
       "https://eu.api.example.com/v1", "Content-Type,Authorization,Referer"},
      // A foreign host does not get the credentials.
      {307, "https://example.com/v1", Kind::kFollow, "POST", true, "https://example.com/v1",
       "Content-Type,Referer"},
      {302, "//evil.test/steal", Kind::kFollow, "GET", false, "http://evil.test/steal", "Referer"},
      // Ordinary replies: not a redirect status, or no location.
      {200, "/elsewhere", Kind::kFinal, "", false, "", ""},
      {304, "/elsewhere", Kind::kFinal, "", false, "", ""},
      {300, "/elsewhere", Kind::kFinal, "", false, "", ""},
      {302, "", Kind::kFinal, "", false, "", ""},
      {308, "", Kind::kFinal, "", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.status, c.location));
    const RedirectStep step = nextHop(first, first, c.status, c.location, 1);
    ASSERT_EQ(step.kind, c.kind);
    if (c.kind != Kind::kFollow) continue;
    EXPECT_EQ(step.next.method, c.method);
    EXPECT_EQ(step.next.withBody, c.withBody);
    EXPECT_EQ(step.next.url, c.url);
    EXPECT_EQ(headerNames(step.next), c.headers);
  }
}

TEST(Redirect, GetStaysGetAndOnlyBodyHeadersLeaveWithTheBody) {
  Hop get{"GET", "http://h/tokens/check?api_key=k", {{"Authorization", "Bearer k"}}, false};
  EXPECT_EQ(nextHop(get, get, 301, "/t", 1).next.method, "GET");
  Hop head{"HEAD", "http://h/", {}, false};
  EXPECT_EQ(nextHop(head, head, 303, "/t", 1).next.method, "HEAD");
  Hop withAll = post("http://h/");
  withAll.headers = {{"content-type", "a"},
                     {"Content-Encoding", "b"},
                     {"Content-Language", "c"},
                     {"Content-Location", "d"},
                     {"X-Other", "e"}};
  EXPECT_EQ(headerNames(nextHop(withAll, withAll, 302, "/t", 1).next), "X-Other,Referer");
  EXPECT_EQ(headerNames(nextHop(withAll, withAll, 307, "/t", 1).next),
            "content-type,Content-Encoding,Content-Language,Content-Location,X-Other,Referer");
}

TEST(Redirect, CredentialsStayBehindOnceAForeignHostWasVisited) {
  Hop first = post("http://api.example.com/v1");
  first.headers = {
      {"Authorization", "a"},       {"WWW-Authenticate", "b"},   {"Cookie", "c"}, {"Cookie2", "d"},
      {"Proxy-Authorization", "e"}, {"Proxy-Authenticate", "f"}, {"X-Kept", "g"}};
  const RedirectStep away = nextHop(first, first, 307, "http://other.test/v1", 1);
  EXPECT_EQ(headerNames(away.next), "X-Kept,Referer");
  EXPECT_TRUE(away.next.sensitiveDropped);
  // Back at the first host, and at a subdomain of it: still nothing, since they were dropped.
  const RedirectStep back = nextHop(first, away.next, 307, "http://api.example.com/v1", 2);
  EXPECT_EQ(headerNames(back.next), "X-Kept,Referer");
  // A subdomain of the first host, reached directly, keeps them.
  const RedirectStep sub = nextHop(first, first, 307, "http://eu.API.example.com/v1", 1);
  EXPECT_EQ(sub.next.headers.size(), first.headers.size() + 1);
  EXPECT_FALSE(sub.next.sensitiveDropped);
}

TEST(Redirect, LeavingHttpsForHttpLeavesTheCredentialsBehindForGood) {
  const Hop first = post("https://api.example.com/v1");
  const RedirectStep down = nextHop(first, first, 307, "http://api.example.com/v2", 1);
  EXPECT_EQ(headerNames(down.next), "Content-Type");
  EXPECT_TRUE(down.next.sensitiveDropped);
  const RedirectStep up = nextHop(first, down.next, 307, "https://api.example.com/v3", 2);
  EXPECT_EQ(headerNames(up.next), "Content-Type,Referer");
  // From http to https, and between https addresses, they travel on.
  const Hop plain = post("http://api.example.com/v1");
  EXPECT_EQ(headerNames(nextHop(plain, plain, 307, "https://api.example.com/v2", 1).next),
            "Content-Type,Authorization,Referer");
  EXPECT_EQ(headerNames(nextHop(first, first, 307, "HTTPS://api.example.com/v2", 1).next),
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
  Hop hop = first;
  int requestsMade = 1;
  for (const auto& c : chain) {
    SCOPED_TRACE(c.location);
    const RedirectStep step = nextHop(first, hop, 307, c.location, requestsMade++);
    ASSERT_EQ(step.kind, Kind::kFollow);
    EXPECT_EQ(header(step.next, "Authorization"), c.keeps ? "Bearer k" : "(none)");
    hop = step.next;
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
    from.headers.emplace_back("Referer", "old");
    EXPECT_EQ(header(nextHop(from, from, 302, c.location, 2).next, "Referer"), c.referer);
  }
}

TEST(Redirect, TheTenthRedirectReplyEndsTheExchange) {
  const Hop first = post("http://h/v1/chat/completions");
  EXPECT_EQ(nextHop(first, first, 302, "/next", 9).kind, Kind::kFollow);
  const RedirectStep limit = nextHop(first, first, 302, "/next?api_key=k", 10);
  EXPECT_EQ(limit.kind, Kind::kFail);
  EXPECT_EQ(limit.cause, "stopped after 10 redirects");
  EXPECT_EQ(limit.url, "/next?api_key=k");  // the location as named
}

TEST(Redirect, ALocationThatCannotBeReadEndsTheExchange) {
  const Hop first = post("http://h/v1");
  const RedirectStep bad = nextHop(first, first, 302, "http://a b/", 1);
  EXPECT_EQ(bad.kind, Kind::kFail);
  EXPECT_EQ(bad.cause,
            "failed to parse Location header \"http://a b/\": invalid character \" \" in host "
            "name");
  EXPECT_EQ(bad.url, "http://h/v1");
  // An unsupported scheme is followed; sending it then fails.
  EXPECT_EQ(nextHop(first, first, 302, "ftp://h/x", 1).next.url, "ftp://h/x");
}

TEST(Redirect, DomainOrSubdomain) {
  EXPECT_TRUE(isDomainOrSubdomain("example.com", "example.com"));
  EXPECT_TRUE(isDomainOrSubdomain("a.b.example.com", "example.com"));
  EXPECT_FALSE(isDomainOrSubdomain("badexample.com", "example.com"));
  EXPECT_FALSE(isDomainOrSubdomain("example.com", "a.example.com"));
  EXPECT_FALSE(isDomainOrSubdomain("::1", "1"));
  EXPECT_TRUE(isDomainOrSubdomain("::1", "::1"));
}

}  // namespace
}  // namespace ruvo::http
