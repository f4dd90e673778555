// The one-shot prompt end to end: the request as the service receives it, the streamed answer on
// standard output, and every failure form of the exchange.

#include <algorithm>
#include <cstdio>

#include "e2e_fixture.h"

namespace ruvo::test {
namespace {

using namespace std::chrono_literals;
using OneShotTest = E2eTest;

// One run with three awkward arguments pins down the whole request. The body is compared byte for
// byte, so key order, spacing and escaping are all part of the expectation, and a harmless-looking
// change in how the JSON is written fails here.
TEST_F(OneShotTest, RequestAsTheServiceReceivesIt) {
  useService("sk-rahasia", "ruvo-pro");
  service_.setHandler([](const RecordedRequest&) {
    // The text comes in two events, so the expected "Halo dunia" shows them joined with nothing
    // between; the space belongs to the second event. The closing line feed is not in the reply:
    // ruvo adds it.
    return Reply::stream(
        {contentEvent("\"Halo\""), contentEvent("\" dunia\""), "data: [DONE]\n\n"});
  });
  // The arguments are joined by single spaces into one message: "1 < 2", "&" and the byte FF
  // become `1 < 2 & ` followed by the replacement character.
  EXPECT_EQ(runOk({"1 < 2", "&", "\xFF"}), "Halo dunia\n");
  ASSERT_EQ(service_.requestCount(), 1u);
  const RecordedRequest req = service_.requests()[0];
  const std::string body = R"({"messages":[{"content":"1 \u003c 2 \u0026 )"
                           "\xEF\xBF\xBD"
                           R"(","role":"user"}],)"
                           R"("model":"ruvo-pro","stream":true})";
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/v1/chat/completions");
  EXPECT_EQ(req.body, body);
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  // The length counts bytes after escaping and replacement: the single byte FF of the argument
  // counts as three here.
  EXPECT_EQ(req.header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(req.header("Authorization"), "Bearer sk-rahasia");
  EXPECT_EQ(req.header("Accept-Encoding"), "gzip");
  // Only the presence of a User-Agent is required, so its text can change without touching this
  // test.
  EXPECT_NE(req.header("User-Agent"), "");
  EXPECT_FALSE(req.hasHeader("Accept"));
  EXPECT_FALSE(req.hasHeader("Expect"));
  // The body is announced by Content-Length, and HTTP does not let a sender use both ways of
  // framing in one message.
  EXPECT_FALSE(req.hasHeader("Transfer-Encoding"));
}

// Arguments outside ASCII reach the request as given, whatever the system's code page.
TEST_F(OneShotTest, ArgumentsOutsideAscii) {
  // The three arguments cover UTF-8 sequences of two, four and three bytes. No handler is set in
  // this test, so the fixture's own reply answers, and the run prints just the line end.
  useService("k", "m");
  EXPECT_EQ(runOk({"caf\xC3\xA9", "\xF0\x9F\xA4\x96", "\xE4\xBD\xA0"}), "\n");
  ASSERT_EQ(service_.requestCount(), 1u);
  EXPECT_EQ(service_.requests()[0].body,
            "{\"messages\":[{\"content\":\"caf\xC3\xA9 \xF0\x9F\xA4\x96 \xE4\xBD\xA0\","
            "\"role\":\"user\"}],\"model\":\"m\",\"stream\":true}");
}

// An empty key drops the header altogether instead of sending "Bearer " with nothing after it,
// while an empty model is still sent as an empty text.
TEST_F(OneShotTest, NoKeyMeansNoAuthorizationAndTheBaseUrlIsUsedAsWritten) {
  // The path is appended without tidying: a base ending in "/v1/" plus "/chat/completions" gives
  // the doubled slash expected below.
  writeSettings(home_, service_.baseUrl() + "/", "", "");
  runOk({"hai"});
  const RecordedRequest req = service_.requests().at(0);
  EXPECT_FALSE(req.hasHeader("Authorization"));
  EXPECT_EQ(req.target, "/v1//chat/completions");
  EXPECT_NE(req.body.find(R"("model":"")"), std::string::npos);
}

// The third column is the complete standard output. For a status other than 200, a non-empty text
// in error.message is printed as "Kendala"; otherwise the status and the raw body are printed as
// "Error". So 429 with a message gives "[Kendala: Kuota habis]", while 401 with an empty message
// gives "[Error 401: ...]" with the JSON as received.
TEST_F(OneShotTest, WhatEachReplyPrints) {
  useService("k");
  // Mixed line ends and a final line feed show that an error body is printed unchanged: the
  // closing bracket lands on a line of its own.
  const std::string html = "<html>\r\n<body>Bad Gateway</body>\n</html>\n";
  Reply gzipped = Reply::stream(
      {gzipCompress(contentEvent("\"di\"") + contentEvent("\"kompres\"") + kDoneEvent)});
  // The odd capitals are deliberate: names of content codings are compared without regard to
  // letter case.
  gzipped.headers.emplace_back("Content-Encoding", "GZip");
  Reply slow = Reply::stream({contentEvent("\"satu\""), contentEvent("\" dua\"") + kDoneEvent});
  // The pause is longer than one network wait of up to 200 ms, so a wait that ends with nothing
  // received must not be taken for the end of the answer.
  slow.pieces[1].delayBefore = 300ms;
  const ReplyCase cases[] = {
      {"only done", Reply::stream({"data: [DONE]\n"}), "\n"},
      // The service never said it was done: nothing came, or no event line at all.
      {"empty 200", Reply::stream({}), kUnfinishedLine},
      {"json object instead of stream", Reply::plain(200, R"({"choices":[]})"), kUnfinishedLine},
      {"gzip", gzipped, "dikompres\n"},
      {"pieces arriving later", slow, "satu dua\n"},
      {"a last data line without its line feed comes before the line end",
       Reply::stream({contentEvent("\"satu\""),
                      "data: {\"choices\":[{\"delta\":{\"content\":\" dua\"},\"finish_reason\":"
                      "\"stop\"}]}"}),
       "satu dua\n"},
      {"control bytes kept off a terminal",
       Reply::stream({contentEvent(R"("\u001b[31mmerah\u0007")"), kDoneEvent}),
       "\x1b[31mmerah\x07\n"},
      // What the fast path skips unread is still checked: a line that is no JSON is skipped.
      {"a raw control character in a member the fast path skips",
       Reply::stream({"data: {\"id\":\"a\x01\",\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n",
                      contentEvent("\"y\""), kDoneEvent}),
       "y\n"},
      {"201 counts as failure", Reply::plain(201, "created"), "\n[Error 201: created]\n"},
      {"error message", Reply::plain(429, R"({"error":{"message":"Kuota habis"}})"),
       "\n[Kendala: Kuota habis]\n"},
      {"error message in capitals", Reply::plain(400, R"({"ERROR":{"Message":"Salah"}})"),
       "\n[Kendala: Salah]\n"},
      {"empty message", Reply::plain(401, R"({"error":{"message":""}})"),
       "\n[Error 401: {\"error\":{\"message\":\"\"}}]\n"},
      {"message not a text", Reply::plain(500, R"({"error":{"message":5}})"),
       "\n[Error 500: {\"error\":{\"message\":5}}]\n"},
      {"html page", Reply::plain(502, html, "text/html"), "\n[Error 502: " + html + "]\n"},
      {"empty error body", Reply::plain(404, ""), "\n[Error 404: ]\n"},
      {"format text is never read", Reply::plain(503, "%d %s %v %%"),
       "\n[Error 503: %d %s %v %%]\n"},
  };
  expectEachReplyPrints({"q"}, cases);
}

// A service that fails mid-answer, or answers a request with status 200 and an error, says so in
// its own words: the answer ends there with the service's message in place of its line end.
TEST_F(OneShotTest, TheServicesOwnErrorEndsTheAnswer) {
  useService("k");
  // This text appears in no expected output. Rows that send it after an error prove that reading
  // stops there, not merely that the error is printed.
  const std::string later = contentEvent("\"tidak dibaca\"");
  // The printed text is the message if it is not empty, otherwise what type and code give: code
  // 429 with type rate_limit_error reads "rate_limit_error, kode 429", and a code without a type
  // reads "kode overloaded". Content on the same line is printed before the error, hence "ab". An
  // error holding just a code beside content is no error, so that content still counts towards
  // "12345". A bare JSON error counts as a reply only if no data line came before it.
  const ReplyCase cases[] = {
      {"an error event mid-answer; nothing after it is read",
       Reply::stream({contentEvent("\"Sebagian\""),
                      "data: {\"error\":{\"message\":\"Model overloaded\",\"code\":503}}\n\n",
                      later, "data: [DONE]\n\n"}),
       "Sebagian\n[Kendala: Model overloaded]\n"},
      {"a wrong key refused inside a 200 stream",
       Reply::stream({"data: {\"error\":{\"message\":\"Incorrect API key provided: sk-x\","
                      "\"type\":\"invalid_request_error\"}}\n\n"}),
       "\n[Kendala: Incorrect API key provided: sk-x]\n"},
      {"the error line's own content comes first (routers)",
       Reply::stream({contentEvent("\"a\""),
                      "data: {\"choices\":[{\"delta\":{\"content\":\"b\"},\"finish_reason\":"
                      "\"error\"}],\"error\":{\"code\":502,\"message\":\"Upstream\"}}\n\n",
                      later}),
       "ab\n[Kendala: Upstream]\n"},
      {"an error event with its own event name",
       Reply::stream({contentEvent("\"x\""), "event: error\n",
                      "data: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\","
                      "\"message\":\"Overloaded\"}}\n\n",
                      later}),
       "x\n[Kendala: Overloaded]\n"},
      {"keys in other letter case; the message as sent, off a terminal",
       Reply::stream({"data: {\"Error\":{\"MESSAGE\":\"baris\\nkedua \\u001b[31m\"}}\n"}),
       "\n[Kendala: baris\nkedua \x1b[31m]\n"},
      {"a 200 body that is one error reply",
       Reply::plain(200, "{\n  \"error\": {\"message\": \"Kuota habis\"}\n}\n"),
       "\n[Kendala: Kuota habis]\n"},
      {"an SSE field named error (llama.cpp's server)",
       Reply::stream({contentEvent("\"Sebagian\""),
                      "error: {\"code\":500,\"message\":\"Context size has been exceeded.\","
                      "\"type\":\"server_error\"}\n\n",
                      later}),
       "Sebagian\n[Kendala: Context size has been exceeded.]\n"},
      {"an SSE field named error with a code and a type only",
       Reply::stream(
           {contentEvent("\"a\""), "error:{\"code\":503,\"type\":\"unavailable\"}\n", later}),
       "a\n[Kendala: unavailable, kode 503]\n"},
      {"an error that is a text (text-generation servers)",
       Reply::stream({contentEvent("\"a\""),
                      "data: {\"error\":\"Rate limit exceeded\",\"error_type\":\"rate_limit\"}\n\n",
                      later}),
       "a\n[Kendala: Rate limit exceeded]\n"},
      {"an error object with a code and a type but no message",
       Reply::stream({contentEvent("\"a\""),
                      "data: {\"error\":{\"code\":429,\"type\":\"rate_limit_error\"}}\n\n", later}),
       "a\n[Kendala: rate_limit_error, kode 429]\n"},
      {"an error object with an empty message and a code",
       Reply::stream({"data: {\"error\":{\"message\":\"\",\"code\":\"overloaded\"}}\n\n", later}),
       "\n[Kendala: kode overloaded]\n"},
      {"an error event with plain text data",
       Reply::stream(
           {contentEvent("\"a\""), "event: error\ndata: upstream connect error\n\n", later}),
       "a\n[Kendala: upstream connect error]\n"},
      // An "error" that names nothing changes nothing; nor does the word in the answer.
      {"error null, empty, an empty text, a code beside content, message empty or no text",
       Reply::stream(
           {"data: {\"error\":null,\"choices\":[{\"delta\":{\"content\":\"1\"}}]}\n\n",
            "data: {\"error\":{},\"choices\":[{\"delta\":{\"content\":\"2\"}}]}\n\n",
            "data: {\"error\":\"\",\"choices\":[{\"delta\":{\"content\":\"3\"}}]}\n\n",
            "data: {\"error\":{\"code\":1},\"choices\":[{\"delta\":{\"content\":\"4\"}}]}\n\n",
            "data: {\"error\":{\"message\":\"\"}}\n\n", "data: {\"error\":{\"message\":7}}\n\n",
            contentEvent("\"5\""), kDoneEvent}),
       "12345\n"},
      {"an answer that speaks of errors",
       Reply::stream({"event: message\n", contentEvent("\"error: \""),
                      contentEvent("\"{\\\"error\\\":1} event: error\""), kDoneEvent}),
       "error: {\"error\":1} event: error\n"},
      {"an error reply after a data line is no error reply",
       Reply::stream({"data: {\"choices\":[]}\n", "{\"error\":{\"message\":\"x\"}}"}),
       kUnfinishedLine},
      {"a 200 body with an empty message", Reply::plain(200, R"({"error":{"message":""}})"),
       kUnfinishedLine},
      {"a 200 body that is an error text", Reply::plain(200, R"({"error":"Not allowed"})"),
       "\n[Kendala: Not allowed]\n"},
  };
  expectEachReplyPrints({"q"}, cases);
}

// A body that ends cleanly after the end marker or a finish reason is a whole answer. Any other end
// shows what came and then says that the answer broke off, in place of its closing line end.
TEST_F(OneShotTest, ACutAnswerSaysSo) {
  useService("k");
  // One complete event, then a data line cut off inside its JSON. The fragment must never show up
  // in the output, whichever way the body ends.
  const std::vector<std::string> pieces = {contentEvent("\"sebagian\""),
                                           "data: {\"choices\":[{\"del"};
  // Builds a new reply from the same pieces for each use and lets the caller alter just how the
  // body ends, so a change made for one row cannot reach another.
  const auto cut = [&](auto change) {
    Reply reply = Reply::stream(pieces);
    change(reply);
    return reply;
  };
  const std::string gzipText = contentEvent("\"sebagian\"") + contentEvent("\" lagi\"");
  const std::string gzipBody = gzipCompress(gzipText);
  // A gzip stream ends with eight bytes, a checksum and a length. Dropping six leaves the
  // compressed text whole, so both words are decoded and shown, and only the missing trailer
  // reveals the cut.
  Reply gzipCut = Reply::stream({gzipBody.substr(0, gzipBody.size() - 6)});
  gzipCut.headers.emplace_back("Content-Encoding", "gzip");
  // The second line is 70006 bytes long with no line feed, past the 65535 named in the expected
  // message. This end is reported as "Error", not as a failed connection, because the limit is the
  // client's own.
  Reply tooLong = Reply::stream({contentEvent("\"sebagian\""), "data: " + std::string(70000, 'x')});
  // A finish_reason member is not enough by itself: null and the empty text both leave the answer
  // unfinished.
  const std::string notDone =
      "data: {\"choices\":[{\"delta\":{},\"finish_reason\":null}]}\n\n"
      "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"\"}]}\n\n";
  const std::string finish =
      "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n";
  // The first choice has no finish reason and the second has "length", so a check of the first
  // choice alone would call this answer cut. "length" completes an answer just as "stop" does.
  const std::string laterFinish =
      "data: {\"choices\":[{\"delta\":{}},{\"delta\":{},\"finish_reason\":\"length\"}]}\n\n";
  const std::string url = "Post \"" + service_.baseUrl() + "/chat/completions\": ";
  // The leading line feed closes the line of the partial answer, so rows simply append this to the
  // text already shown.
  const std::string broke = "\n[Koneksi gagal: jawaban terputus: " + url;
  const struct {
    const char* name;
    Reply reply;
    std::string out;  ///< the output starts with this and ends with "]\n" unless it ends in "\n"
  } cases[] = {
      {"chunked body without its last chunk", cut([](Reply& r) { r.closeAfter = true; }),
       "sebagian" + broke + "transfer closed with outstanding read data remaining]\n"},
      {"body shorter than its length", cut([](Reply& r) {
         r.headers.emplace_back("Content-Length", "500");
         r.closeAfter = true;
       }),
       "sebagian" + broke + "transfer closed with "},
      // The first piece has time to be read before the reset, which may drop what is unread.
      {"connection reset", cut([](Reply& r) {
         r.pieces.back().delayBefore = 100ms;
         r.resetAfter = true;
       }),
       // The cause is the system's: Linux says the connection was reset, wine that it closed.
       "sebagian" + broke},
      {"gzip data ending early", gzipCut, "sebagian lagi" + broke + "the gzip data ends early]\n"},
      {"line over the limit", tooLong,
       "sebagian\n[Error: jawaban terputus: baris jawaban melebihi 65535 byte]\n"},
      // A clean end with neither the marker nor a finish reason: a door in front of the service
      // may end a lost stream so.
      {"whole body without the marker, then closed", cut([](Reply& r) {
         // Here the announced length matches what is sent, so the transfer itself succeeds. The
         // expected report is therefore the unfinished line, not the connection failure of the
         // rows above.
         r.contentLength = true;
         r.closeAfter = true;
       }),
       "sebagian" + kUnfinishedLine},
      {"whole chunked body without the marker", Reply::stream(pieces),
       "sebagian" + kUnfinishedLine},
      {"finish reasons that are null or empty",
       Reply::stream({contentEvent("\"sebagian\""), notDone}), "sebagian" + kUnfinishedLine},
      {"a finish reason without the marker is a whole answer",
       Reply::stream({contentEvent("\"sebagian\""), finish}), "sebagian\n"},
      {"a finish reason in a later choice",
       Reply::stream({contentEvent("\"sebagian\""), laterFinish}), "sebagian\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.setHandler([&](const RecordedRequest&) { return c.reply; });
    const std::string out = runOk({"q"});
    // Comparing a prefix lets a row leave the end of its message open, such as the part that
    // depends on the system or on a byte count.
    EXPECT_EQ(out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(out.back(), '\n');
    // The failure line follows the answer's line directly: no empty line between them.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), out == "sebagian\n" ? 1 : 2) << out;
    // Reached when a row gave only the start of the message; whatever follows must still close the
    // bracket and the line.
    if (out.size() > c.out.size()) {
      EXPECT_EQ(out.substr(out.size() - 2), "]\n") << out;
    }
  }
}

// Two forms are told apart. An address that can be parsed but not reached or not supported gives
// "Koneksi gagal" with the full URL; one that cannot be parsed, through a space in the host or a
// control byte, gives "Error: parse". The ESC byte is expected as the four visible characters
// \x1b, unlike text from the service, which keeps its raw bytes off a terminal.
TEST_F(OneShotTest, FailureFormsOfTheExchange) {
  const int port = closedPort();
  struct Case {
    std::string baseUrl;
    std::string prefix;  // the output starts with this and ends with "]\n"
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(port) + "/v1",
       "\n[Koneksi gagal: Post \"http://127.0.0.1:" + std::to_string(port) +
           "/v1/chat/completions\": "},
      {"ftp://127.0.0.1/v1",
       "\n[Koneksi gagal: Post \"ftp://127.0.0.1/v1/chat/completions\": unsupported protocol "
       "scheme \"ftp\""},
      {"file:///etc", "\n[Koneksi gagal: Post \"file:///etc/chat/completions\": unsupported"},
      {"", "\n[Koneksi gagal: Post \"/chat/completions\": unsupported protocol scheme \"\""},
      {"127.0.0.1/v1", "\n[Koneksi gagal: Post \"127.0.0.1/v1/chat/completions\": unsupported"},
      {"http://a b/v1", "\n[Error: parse \"http://a b/v1/chat/completions\": "},
      {"http://127.0.0.1/v1\x1b[2J",
       "\n[Error: parse \"http://127.0.0.1/v1\\x1b[2J/chat/completions\": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.baseUrl));
    // The key is set so that the search below has something to find: no failure message may reveal
    // it, even though the message quotes the request's address.
    writeSettings(home_, c.baseUrl, "sk-secret");
    const std::string out = runOk({"hai"});
    EXPECT_EQ(out.substr(0, c.prefix.size()), c.prefix) << out;
    EXPECT_EQ(out.substr(out.size() - 2), "]\n") << out;
    // One line feed opens the output and one ends it, so the whole failure, including the cause
    // left open by the prefix, stays on a single line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    EXPECT_EQ(out.find("sk-secret"), std::string::npos) << out;
  }
  // The fixture's service is not named in any row, so a request arriving there would mean that
  // ruvo had fallen back to some other address.
  EXPECT_EQ(service_.requestCount(), 0u);
}

}  // namespace
}  // namespace ruvo::test
