/*
 * Checks the bypass list from three sides: which requests go direct, which entry is reported as
 * unreadable and why, and the wildcard matcher by itself on a long name. The first two tests walk
 * tables of literal rows, and each row parses its own list, so no state passes from one row to the
 * next. SCOPED_TRACE puts the row into a failure's message, and EXPECT_* lets the remaining rows
 * run after one fails.
 */
#include "http/bypass_list.h"

#include <gtest/gtest.h>

#include <string>

#include "table.h"

namespace ruvo::http {
namespace {

using test::rowName;

// Most readings are tested by a pair of rows, one that matches and a near miss that must not.
// "a*b*c" takes "aXbYbZc", where the second star covers "YbZ", but not "aXbYc.d", because the
// pattern must cover the whole name and ".d" is left over. "api.test:443" takes an https address
// without a port, since 443 is that scheme's default, while "api.test:8443" does not.
TEST(BypassList, MatchesAsWindowsDoes) {
  const struct {
    // The whole setting as a user would store it, separators included, so a row also covers the
    // splitting.
    const char* list;
    const char* target;
    // True when some entry sends the request around the proxy; an unreadable entry alone leaves it
    // false.
    bool direct;
  } cases[] = {
      // A plain entry is that host alone, in any letter case.
      {"corp.example", "http://corp.example/v1", true},
      {"corp.example", "http://x.corp.example/v1", false},
      {"corp.example", "http://badcorp.example/v1", false},
      {"Corp.Example", "https://CORP.example./v1", true},
      {"corp.example.", "http://corp.example/v1", true},
      // '*' stands for any run of characters, anywhere.
      {"*.corp.example", "http://x.corp.example/v1", true},
      {"*.corp.example", "http://a.b.corp.example/v1", true},
      {"*.corp.example", "http://corp.example/v1", false},
      {"*corp*", "http://mycorpnet.test/v1", true},
      {"*corp*", "http://corp/v1", true},
      {"*corp*", "http://cop.test/v1", false},
      {"x.corp.*", "http://x.corp.test/v1", true},
      {"x.corp.*", "http://y.corp.test/v1", false},
      {"a*b*c", "http://aXbYbZc/v1", true},
      {"a*b*c", "http://aXbYc.d/v1", false},
      {"*", "https://anything.test/v1", true},
      // Addresses by their text, wildcards anywhere.
      {"10.*.9.9", "http://10.1.9.9/v1", true},
      {"10.*.9.9", "http://10.1.9.8/v1", false},
      {"10.*", "http://10.200.0.1:8080/v1", true},
      {"192.168.*.*", "http://192.168.1.2/v1", true},
      {"10.1.2.3", "http://10.1.2.3/v1", true},
      {"[fd00::*]", "http://[fd00::1]/v1", true},
      {"fd00::*", "http://[fd00::1]/v1", true},
      {"[fd00::1]:8080", "http://[fd00::1]:8080/v1", true},
      {"[fd00::1]:8080", "http://[fd00::1]/v1", false},
      // A scheme or a port narrows the entry to requests of that scheme or to that port.
      {"https://api.test", "https://api.test/v1", true},
      {"https://api.test", "http://api.test/v1", false},
      {"HTTP://api.test", "http://api.test/v1", true},
      {"*://api.test", "https://api.test/v1", true},
      {"ftp://api.test", "http://api.test/v1", false},
      {"api.test:8443", "https://api.test:8443/v1", true},
      {"api.test:8443", "https://api.test/v1", false},
      {"api.test:443", "https://api.test/v1", true},
      {"api.test:*", "http://api.test:1/v1", true},
      {"http://*.test:80", "http://x.test/v1", true},
      // <local>: names without a dot, not addresses.
      {"<local>", "http://intranet/v1", true},
      {"<LOCAL>", "http://intranet:8080/v1", true},
      {"<local>", "http://intranet.test/v1", false},
      {"<local>", "http://[fd00::1]/v1", false},
      {"<-loopback>", "http://intranet/v1", false},
      // Separators Windows takes: ';', blanks, commas.
      {"a.test; b.test", "http://b.test/v1", true},
      {"a.test,b.test\tc.test", "http://c.test/v1", true},
      {";;", "http://a.test/v1", false},
      {"", "http://a.test/v1", false},
      // An entry that cannot be read matches nothing, and the others still count.
      {"10.0.0.0/8;a.test", "http://a.test/v1", true},
      {"10.0.0.0/8", "http://10.1.2.3/v1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.list, c.target));
    // The target goes through parseUrl first, so a row tests the list against the parsed address
    // and depends on that parser too.
    EXPECT_EQ(BypassList::parse(c.list).matches(parseUrl(c.target)), c.direct);
  }
}

TEST(BypassList, SaysWhichEntryItCannotRead) {
  const struct {
    const char* list;
    const char* entry;  ///< the first entry it cannot read; "" for none
    // The exact wording, so rephrasing a reason in the parser means changing its row here; "" goes
    // with a list that can be read in full.
    const char* why;
  } cases[] = {
      {"<local>;*.corp.example;10.*;<-loopback>;http://a.test:80;[::1]", "", ""},
      {"a.test;10.0.0.0/8;.b.test", "10.0.0.0/8", "invalid character \"/\" in a host pattern"},
      {".corp.example", ".corp.example",
       "it names no host (\"*.corp.example\" names the hosts under corp.example)"},
      {"<intranet>", "<intranet>", "unknown entry"},
      {"http://a.test/path", "http://a.test/path", "invalid character \"/\" in a host pattern"},
      {"a.test:80x", "a.test:80x", "invalid port \"80x\""},
      {"a.test:65536", "a.test:65536", "invalid port \"65536\""},
      {"a.test:", "a.test:", "invalid port \"\""},
      {"http://", "http://", "no host"},
      {":80", ":80", "no host"},
      {"[fd00::1", "[fd00::1", "missing \"]\""},
      {"[fd00::1]x", "[fd00::1]x", "invalid character \"x\" after \"]\""},
      {"ht%tp://a.test", "ht%tp://a.test", "invalid scheme \"ht%tp\""},
      {"user@a.test", "user@a.test", "invalid character \"@\" in a host pattern"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.list));
    // Kept in a variable because both getters return references into the list, and they must
    // describe the same parse.
    const BypassList bypass = BypassList::parse(c.list);
    EXPECT_EQ(bypass.unreadableEntry(), c.entry);
    EXPECT_EQ(bypass.whyUnreadable(), c.why);
  }
}

TEST(BypassList, ManyWildcardsOverALongName) {
  // A matcher that backtracks into every earlier '*' would not finish this.
  const std::string text(200, 'a');
  // The text holds no 'b', so the match must fail, and a backtracking matcher would first try
  // every way to share out the 200 letters among the stars.
  EXPECT_FALSE(wildcardMatch("*a*a*a*a*a*a*a*a*a*a*b", text));
  // Without the final 'b' the last star takes whatever letters remain, so the same shape matches.
  EXPECT_TRUE(wildcardMatch("*a*a*a*a*a*a*a*a*a*a*", text));
}

}  // namespace
}  // namespace ruvo::http
