// The token status report end to end: the request, each of its outcomes byte for byte, and failure
// descriptions that never hold the key.

#include <algorithm>

#include "e2e_fixture.h"

namespace ruvo::test {
namespace {

using TokenTest = E2eTest;

// Parentheses pick the count-and-character constructor, so this is 44 '=' signs; braces would make
// a two-character string out of the values 44 and '='.
const std::string kFrame(44, '=');

// Builds the whole expected output, not a fragment, so a stray blank or newline anywhere fails the
// comparison. The layout goes in right before the next line's text and so must end with its own
// newline, as both layouts below do. Numbers arrive as text, so a value such as
// -9223372036854775808 is compared digit for digit.
std::string report(const std::string& name, const std::string& layout, const std::string& words,
                   const std::string& prompts) {
  return kFrame + "\n\xF0\x9F\x92\xB3 STATUS TOKEN RUVO AI (" + name + ")\n" + kFrame + "\n" +
         layout + "\xF0\x9F\x93\x9D Estimasi Kata      : ~" + words + " kata\n" +
         "\xE2\x9A\xA1 Estimasi Prompt    : ~" + prompts + " kali tanya\n" + kFrame + "\n";
}

// The host macro is joined to its neighbours by the compiler, so it must expand to a string
// literal. Both amounts are the monthly agent figures, not the paid credits.
std::string freeLayout(const std::string& credits, const std::string& limit) {
  return "\xF0\x9F\x86\x93 Status Akun        : FREE TIER\n"
         "\xF0\x9F\xA4\x96 Kuota Agent AI     : " +
         credits + " / " + limit +
         " token (Bulan ini)\n"
         "\xF0\x9F\x92\xA1 Top up saldo untuk token permanen & tanpa limit di "
         "https://" RUVO_SERVICE_HOST "/pricing\n";
}

std::string paidLayout(const std::string& credits, const std::string& bought) {
  return "\xF0\x9F\x8C\x9F Status Akun        : PAID USER (Akses Penuh)\n"
         "\xF0\x9F\xAA\x99 Saldo Token Aktif  : " +
         credits +
         " token (Permanen)\n"
         "\xF0\x9F\x93\xA6 Total Beli Token   : " +
         bought + " token\n";
}

TEST_F(TokenTest, RequestCarriesTheKeyEncodedInTheQueryAndPlainInTheHeader) {
  // Letters, digits and "-._~" stay as they are in the query, and each other byte becomes its own
  // %XX. The two bytes of \xC3\xA9 therefore give %C3%A9, and a blank gives %20 rather than '+'.
  struct Case {
    std::string key, query;
  } cases[] = {
      {"a b&c", "a%20b%26c"},
      {"Az09-._~", "Az09-._~"},
      {"k/+?=%\xC3\xA9", "k%2F%2B%3F%3D%25%C3%A9"},
      {"   ", "%20%20%20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.key));
    useService(c.key);
    runOk({"token"});
    // The service keeps the requests of all the cases, so the one just made is the last.
    const RecordedRequest req = service_.requests().back();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, "/v1/tokens/check?api_key=" + c.query);
    // The header carries the key as it is; HTTP itself drops blanks at the value's end.
    const std::string bearer = "Bearer " + c.key;
    // The blanks are cut from the expected value as well. For the key of three blanks the last
    // non-blank is the 'r' at index 5, so "Bearer" alone is expected; "a b&c" keeps its inner
    // blank.
    EXPECT_EQ(req.header("Authorization"), bearer.substr(0, bearer.find_last_not_of(' ') + 1));
    EXPECT_FALSE(req.hasHeader("Content-Length"));
    EXPECT_FALSE(req.hasHeader("Content-Type"));
    EXPECT_FALSE(req.hasHeader("Accept"));
    EXPECT_EQ(req.body, "");
  }
}

TEST_F(TokenTest, WhatEachReplyPrints) {
  useService("k");
  // Served with status 200 and again with 500, and the same report is expected: a body that parses
  // as valid counts for more than the status.
  const std::string paid =
      R"({"valid":true,"key_name":"utama","is_paid_user":true,"credits":1500,)"
      R"("purchased_credits":20000,"estimated_words":1125,"estimated_prompts":7})";
  // Two JSON values in one body. The first is not taken on its own; the whole body is expected
  // back as unreadable.
  const std::string second = R"({"valid":true}{"valid":true})";
  // The reply's Content-Length is summed from its pieces, so it counts the compressed bytes.
  Reply gzipped = Reply::plain(200, gzipCompress(R"({"valid":true,"key_name":"gz"})"));
  gzipped.headers.emplace_back("Content-Encoding", "gzip");
  // Three outcomes are covered. A true "valid" prints the report, with 0 or an empty name for
  // absent fields. A readable body without it, even null, prints the invalid key line with
  // whatever "error" holds. Anything that does not decode is echoed unchanged, including
  // 9223372036854775808, which is one more than a signed 64-bit integer can hold.
  const ReplyCase cases[] = {
      {"paid", Reply::plain(200, paid), report("utama", paidLayout("1500", "20000"), "1125", "7")},
      {"free",
       Reply::plain(200, R"({"valid":true,"key_name":"k1","monthly_agent_credits":120,)"
                         R"("monthly_agent_limit":5000,"estimated_words":90,"estimated_prompts":3,)"
                         R"("unknown":{"x":[1,2]}})"),
       report("k1", freeLayout("120", "5000"), "90", "3")},
      {"only valid", Reply::plain(200, R"({"valid":true})"),
       report("", freeLayout("0", "0"), "0", "0")},
      {"keys in capitals and negatives",
       Reply::plain(200, R"({"VALID":true,"Key_Name":"x","IS_PAID_USER":true,"Credits":-5,)"
                         R"("estimated_words":-9223372036854775808,"estimated_prompts":-1})"),
       report("x", paidLayout("-5", "0"), "-9223372036854775808", "-1")},
      {"status 500 with a valid body", Reply::plain(500, paid),
       report("utama", paidLayout("1500", "20000"), "1125", "7")},
      {"gzip", gzipped, report("gz", freeLayout("0", "0"), "0", "0")},
      {"invalid key", Reply::plain(401, R"({"valid":false,"error":"Key dicabut"})"),
       "\xE2\x9D\x8C API Key tidak valid: Key dicabut\n"},
      {"null", Reply::plain(200, "null"), "\xE2\x9D\x8C API Key tidak valid: \n"},
      {"empty object", Reply::plain(200, "{}"), "\xE2\x9D\x8C API Key tidak valid: \n"},
      {"empty body", Reply::plain(200, ""), "Respon server: \n"},
      {"credits quoted", Reply::plain(200, R"({"valid":true,"credits":"100"})"),
       "Respon server: {\"valid\":true,\"credits\":\"100\"}\n"},
      {"credits fraction", Reply::plain(200, R"({"valid":true,"credits":1.5})"),
       "Respon server: {\"valid\":true,\"credits\":1.5}\n"},
      {"credits beyond 64 bits",
       Reply::plain(200, R"({"valid":true,"credits":9223372036854775808})"),
       "Respon server: {\"valid\":true,\"credits\":9223372036854775808}\n"},
      {"second value", Reply::plain(200, second), "Respon server: " + second + "\n"},
      {"html", Reply::plain(502, "<html>\r\n%s%d</html>", "text/html"),
       "Respon server: <html>\r\n%s%d</html>\n"},
  };
  // Each case is a run of its own through runOk, so the error outcomes must also exit with 0 and
  // leave stderr empty.
  expectEachReplyPrints({"token"}, cases);
}

TEST_F(TokenTest, TokenAndBalanceAreTheSameAndNeedAKey) {
  useService("k");
  service_.setHandler([](const RecordedRequest&) {
    return Reply::plain(200, R"({"valid":true,"key_name":"sama"})");
  });
  // The extra words "a" and "b" must change nothing, since balance without them has to print the
  // same.
  const std::string token = runOk({"token", "a", "b"});
  EXPECT_EQ(runOk({"balance"}), token);
  EXPECT_EQ(service_.requestCount(), 2u);

  // Rewrites the settings with an empty key. The count still being 2 afterwards shows that the
  // command stopped before sending anything.
  useService("");
  EXPECT_EQ(runOk({"token"}), "\xE2\x9D\x8C API Key belum diatur. Gunakan: ruvo login <api_key>\n");
  EXPECT_EQ(service_.requestCount(), 2u);
}

TEST_F(TokenTest, FailureDescriptionsNeverHoldTheKey) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1";
  // The blank and the '&' make the encoded key, sk%20secret%26key, differ from the plain one, so a
  // leak can take either form.
  const std::string key = "sk secret&key";
  // The first two addresses parse and fail on the call itself; the last two fail at parsing and
  // get the other opening words. The control byte \x01 must come out as the four visible
  // characters of its escape. Each prefix quotes the address without its query, which is where the
  // key travels.
  struct Case {
    std::string baseUrl, prefix;
  } cases[] = {
      {closed, "Gagal menghubungi server: Get \"" + closed + "/tokens/check\": "},
      {"ftp://127.0.0.1/v1", "Gagal menghubungi server: Get \"ftp://127.0.0.1/v1/tokens/check\": "},
      {"http://a b/v1", "Gagal memeriksa token: parse \"http://a b/v1/tokens/check\": "},
      {"http://127.0.0.1/v\x01",
       "Gagal memeriksa token: parse \"http://127.0.0.1/v\\x01/tokens/check\": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.baseUrl));
    writeSettings(home_, c.baseUrl, key);
    const std::string out = runOk({"token"});
    // The reason after the prefix is left open here; only the single newline and the absence of
    // the key are checked on it.
    EXPECT_EQ(out.substr(0, c.prefix.size()), c.prefix) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    // "sk%20" catches the encoded key, and "secret" catches both forms because encoding leaves
    // those letters alone.
    for (const std::string& secret : {key, std::string("secret"), std::string("sk%20")}) {
      SCOPED_TRACE(secret);
      EXPECT_EQ(out.find(secret), std::string::npos) << out;
    }
  }
}

}  // namespace
}  // namespace ruvo::test
