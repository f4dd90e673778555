#include "http/url.h"

#include <gtest/gtest.h>

#include <string>

#include "table.h"

namespace ruvo::http {
namespace {

using test::rowName;
using test::TextRow;
using Verdict = UrlCheck::Verdict;

struct CheckCase {
  std::string url;
  Verdict verdict;
  std::string cause;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << rowName(c.url); }

class UrlCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(UrlCheckTest, DecidesVerdictAndCause) {
  const UrlCheck check = checkUrl(GetParam().url);
  EXPECT_EQ(check.verdict, GetParam().verdict);
  EXPECT_EQ(check.cause, GetParam().cause);
}

const char kControl[] = "invalid control character in URL";
const char kNoScheme[] = "unsupported protocol scheme \"\"";

INSTANTIATE_TEST_SUITE_P(
    Url, UrlCheckTest,
    testing::Values(
        // Cannot be built: nothing may be sent.
        CheckCase{"http://exa mple.com/v1", Verdict::kCannotBuild,
                  "invalid character \" \" in host name"},
        CheckCase{"http://a<b/", Verdict::kCannotBuild, "invalid character \"<\" in host name"},
        CheckCase{"http://h/v1/chat\x01", Verdict::kCannotBuild, kControl},
        CheckCase{"http://h/v1\t", Verdict::kCannotBuild, kControl},
        CheckCase{"http://h/\x7F", Verdict::kCannotBuild, kControl},
        CheckCase{"\nhttp://h/", Verdict::kCannotBuild, kControl},
        CheckCase{"http://h/v1/%zz", Verdict::kCannotBuild, "invalid URL escape \"%zz\""},
        CheckCase{"http://h/v1?q=%4", Verdict::kCannotBuild, "invalid URL escape \"%4\""},
        CheckCase{"http://h/%", Verdict::kCannotBuild, "invalid URL escape \"%\""},
        CheckCase{"http://h:8x/v1", Verdict::kCannotBuild, "invalid port \":8x\" after host"},
        CheckCase{"http://[::1]x/", Verdict::kCannotBuild, "invalid port \"x\" after host"},
        CheckCase{"http://[::1/", Verdict::kCannotBuild, "missing ']' in host"},
        CheckCase{":8080/v1", Verdict::kCannotBuild, "missing protocol scheme"},
        // The host is checked whatever the scheme.
        CheckCase{"ftp://a b/", Verdict::kCannotBuild, "invalid character \" \" in host name"},
        // Cannot be sent: missing or unsupported scheme, no host.
        CheckCase{"", Verdict::kCannotSend, kNoScheme},
        CheckCase{"/chat/completions", Verdict::kCannotSend, kNoScheme},
        CheckCase{"127.0.0.1:8080/v1", Verdict::kCannotSend, kNoScheme},
        CheckCase{"//example.com/v1", Verdict::kCannotSend, kNoScheme},
        CheckCase{"localhost:8080/v1", Verdict::kCannotSend,
                  "unsupported protocol scheme \"localhost\""},
        CheckCase{"file:///etc/passwd", Verdict::kCannotSend,
                  "unsupported protocol scheme \"file\""},
        CheckCase{"FILE:///etc/passwd", Verdict::kCannotSend,
                  "unsupported protocol scheme \"FILE\""},
        CheckCase{"ftp://example.com/x", Verdict::kCannotSend,
                  "unsupported protocol scheme \"ftp\""},
        CheckCase{"http://", Verdict::kCannotSend, "no Host in request URL"},
        CheckCase{"https:///v1", Verdict::kCannotSend, "no Host in request URL"},
        CheckCase{"http:example.com", Verdict::kCannotSend, "no Host in request URL"},
        // Fine.
        CheckCase{"HTTP://example.com/v1", Verdict::kOk, ""},
        CheckCase{"https://api.example.com:443/v1/chat/completions?x=%20#top", Verdict::kOk, ""},
        CheckCase{"http://[::1]:8080/v1", Verdict::kOk, ""},
        CheckCase{"http://[fe80::1%25eth0]/", Verdict::kOk, ""},
        CheckCase{"http://user:pa%40ss@example.com/v1", Verdict::kOk, ""},
        CheckCase{"http://user:p@ss@example.com/v1", Verdict::kOk, ""},
        CheckCase{"http://127.0.0.1:/v1", Verdict::kOk, ""},
        CheckCase{"http://b\u00FCcher.example/", Verdict::kOk, ""}));

TEST(UrlDisplay, HidesPasswordAndOptionallyQuery) {
  const struct {
    std::string url;
    bool withoutQuery;
    std::string shown;
  } cases[] = {
      {"http://user:secret@h/x?api_key=k", false, "http://user:***@h/x?api_key=k"},
      {"http://user:secret@h/x?api_key=k", true, "http://user:***@h/x"},
      {"http://user:@h/", false, "http://user:***@h/"},
      {"http://u:p@ss@h/", false, "http://u:***@h/"},
      {"http://user@h/", false, "http://user@h/"},
      {"http://h/p?x=1#y?z", true, "http://h/p"},
      {"http://h/a@b:c", false, "http://h/a@b:c"},
      {"http://h?a:b@c", false, "http://h?a:b@c"},
      {"mailto:a:b@c", false, "mailto:a:b@c"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.url, c.withoutQuery));
    EXPECT_EQ(displayUrl(c.url, c.withoutQuery), c.shown);
  }
}

TEST(UrlParse, SplitsIntoPartsAndGivesTheTextBack) {
  const struct {
    std::string text;
    std::string scheme, userInfo, host, port, path, query;
  } cases[] = {
      {"https://u:p@Api.Example.com:8443/v1/chat?x=1#top", "https", "u:p", "Api.Example.com",
       "8443", "/v1/chat", "x=1"},
      {"http://[::1]:80/a/../b", "http", "", "[::1]", "80", "/a/../b", ""},
      {"http://h?q", "http", "", "h", "", "", "q"},
      {"http://u:p@ss@h/", "http", "u:p@ss", "h", "", "/", ""},
      {"/relative/path?x", "", "", "", "", "/relative/path", "x"},
      {"http://h/a b", "http", "", "h", "", "/a b", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.text));
    const Url url = parseUrl(c.text);
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.userInfo, c.userInfo);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.query, c.query);
    EXPECT_EQ(url.toString(), c.text);
  }
  EXPECT_EQ(parseUrl("HTTPS://[::1]/").hostName(), "::1");
  EXPECT_EQ(parseUrl("http://LocalHost/").hostName(), "localhost");
  EXPECT_EQ(parseUrl("HTTPS://h/").effectivePort(), "443");
  EXPECT_EQ(parseUrl("http://h:/").effectivePort(), "80");
}

TEST(UrlResolve, FollowsTheReferenceResolutionRules) {
  // The normal and abnormal examples of RFC 3986, section 5.4, and what redirects send.
  const Url base = parseUrl("http://a/b/c/d;p?q");
  const TextRow cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"./../g", "http://a/b/g"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"https://other:8443/x/./y/../z?k=v", "https://other:8443/x/z?k=v"},
  };
  test::expectEachRow(
      [&](const std::string& reference) { return resolveReference(base, reference).toString(); },
      cases);
  EXPECT_EQ(resolveReference(parseUrl("http://h"), "x").toString(), "http://h/x");
}

TEST(UrlRequestForm, EscapesWhatCannotStandInARequestLineAndKeepsTheRest) {
  const TextRow cases[] = {
      {"http://h/a/../v1/./chat", "http://h/a/../v1/./chat"},
      {"http://h/v1 /chat/completions", "http://h/v1%20/chat/completions"},
      {"http://h/\"<>`{}|^[]", "http://h/%22%3C%3E%60%7B%7D|^[]"},
      {"http://h/caf\xC3\xA9?q=\xC3\xA9 x", "http://h/caf%C3%A9?q=%C3%A9%20x"},
      {"http://h/%2F%zz?a=%41&b={}", "http://h/%2F%zz?a=%41&b={}"},
      {"http://h//double//slash#frag", "http://h//double//slash"},
      {"http://u:p@h:1/x?`", "http://u:p@h:1/x?`"},
  };
  test::expectEachRow([](const std::string& url) { return requestUrl(parseUrl(url)); }, cases);
}

}  // namespace
}  // namespace ruvo::http
