#include "http/url.h"

#include <gtest/gtest.h>

#include <string>

namespace ruvo::http {
namespace {

using Verdict = UrlCheck::Verdict;

struct CheckCase {
  std::string url;
  Verdict verdict;
  std::string cause;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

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
    EXPECT_EQ(displayUrl(c.url, c.withoutQuery), c.shown) << c.url << " " << c.withoutQuery;
  }
}

}  // namespace
}  // namespace ruvo::http
