/*
 * Checks that the answer reader gives the same result however its body is split on arrival. A
 * helper feeds a body in two parts, ends the reading and collects the pieces, the kept text and
 * the error. The table tests repeat each body for every possible cut, so prefixes, CRLF pairs and
 * UTF-8 sequences are broken at each of their bytes. The last two tests use single cuts, because
 * their bodies are large and it is the size limits that matter there.
 */
#include "client/answer_stream.h"

#include <gtest/gtest.h>

#include "table.h"

namespace ruvo::client {
namespace {

// What one reading produced, copied out so that it outlives the reader.
struct Read {
  std::vector<std::string> pieces;
  std::string text;
  bool stopped = false;  // stopped before the body ended
  std::string serviceError;
};

// Feeds the second part only while feed() returns true, and calls finish() before asking for the
// error: an unterminated last line and a whole-body error reply are settled only there. The cut
// must not exceed the body's size, or substr(cut) throws.
Read readAnswer(const std::string& body, std::size_t cut, bool keepText = true) {
  Read r;
  AnswerStream answer([&](std::string_view piece) { r.pieces.emplace_back(piece); }, keepText);
  bool more = answer.feed(std::string_view(body).substr(0, cut));
  if (more) more = answer.feed(std::string_view(body).substr(cut));
  // Taken before finish(), so a "[DONE]" line without its line feed does not count as stopped: it
  // is handled only once the body ends.
  r.stopped = !more;
  answer.finish();
  r.text = answer.takeText();
  r.serviceError = answer.serviceError();
  return r;
}

// One complete event. The blank line at its end also clears an event name such as "error", so what
// follows is read as ordinary data again.
std::string event(const std::string& json) { return "data: " + json + "\n\n"; }

struct Case {
  const char* name;
  std::string body;
  std::vector<std::string> pieces;
  // GoogleTest finds this by argument-dependent lookup and prints a case by its name instead of
  // dumping its fields.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class AnswerStreamCases : public ::testing::TestWithParam<Case> {};

TEST_P(AnswerStreamCases, SamePiecesWhereverTheBodyIsCut) {
  const Case& c = GetParam();
  std::string joined;
  for (const auto& p : c.pieces) joined += p;
  // A body of n bytes has n + 1 cuts: 0 leaves the first part empty, n the second.
  for (std::size_t cut = 0; cut <= c.body.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    Read r = readAnswer(c.body, cut);
    ASSERT_EQ(r.pieces, c.pieces);
    ASSERT_EQ(r.text, joined);
    // Not keeping the text must change nothing about the pieces handed on.
    Read printOnly = readAnswer(c.body, cut, /*keepText=*/false);
    ASSERT_EQ(printOnly.pieces, c.pieces);
    ASSERT_EQ(printOnly.text, "");
  }
}

// The second piece starts with a blank, so the joined "Halo dunia" shows that nothing is added or
// trimmed between pieces.
const std::string kHalo = R"({"choices":[{"delta":{"content":"Halo"}}]})";
const std::string kDunia = R"({"choices":[{"delta":{"content":" dunia"}}]})";

// The end marker must match exactly. "data:[DONE]" lacks the prefix's blank and is passed over as
// another field; "data:  [DONE]" leaves " [DONE]" and "data: [DONE] " leaves "[DONE] ", neither
// equal to the marker, so "Halo" is still read. A wrong shape costs its whole line: the good first
// choice "A" is dropped because a 5 stands beside it. Keys match whatever their letter case, and
// the long s in one key counts as an s.
INSTANTIATE_TEST_SUITE_P(
    Stream, AnswerStreamCases,
    ::testing::Values(
        Case{"plain", event(kHalo) + event(kDunia) + "data: [DONE]\n\n", {"Halo", " dunia"}},
        Case{"no done", event(kHalo) + event(kDunia), {"Halo", " dunia"}},
        Case{"crlf and done with crlf",
             "data: " + kHalo + "\r\n\r\ndata: [DONE]\r\n" + event(kDunia),
             {"Halo"}},
        Case{"done as last line without lf", event(kHalo) + "data: [DONE]", {"Halo"}},
        Case{"last data line without lf", event(kHalo) + "data: " + kDunia, {"Halo", " dunia"}},
        Case{"done variants are no marker",
             "data:[DONE]\ndata:  [DONE]\ndata: [DONE] \n" + event(kHalo),
             {"Halo"}},
        Case{"data without blank skipped", "data:" + kHalo + "\n" + event(kDunia), {" dunia"}},
        Case{"comments, events, ids skipped",
             ": ping\nevent: message\nid: 7\nretry: 10\n" + event(kHalo),
             {"Halo"}},
        Case{"empty and null skipped",
             event(R"({"choices":[]})") + event(R"({"choices":null})") + event("null") +
                 event(R"({"choices":[{"delta":{}}]})") +
                 event(R"({"choices":[{"delta":{"content":null}}]})") + event(kHalo),
             {"Halo"}},
        Case{"wrong shapes skip the whole line",
             event(R"({"choices":[{"delta":{"content":"A"}},5]})") +
                 event(R"({"choices":[{"delta":{"content":7}}]})") +
                 event(R"({"choices":{"delta":{}}})") + event(R"({"choices":[{"delta":"x"}]})") +
                 event(kHalo + " trailing") + event(R"({"choices":[{"delta":{"content":"cut)") +
                 event(kDunia),
             {" dunia"}},
        Case{"keys in other letter case",
             event(R"({"Choices":[{"Delta":{"CONTENT":"Besar"}}]})"),
             {"Besar"}},
        Case{"only the first choice counts",
             event(R"({"choices":[{"delta":{"content":"1"}},{"delta":{"content":"2"}}]})"),
             {"1"}},
        Case{"escaped line feed is part of the text",
             event(R"({"choices":[{"delta":{"content":"a\nb"}}]})"),
             {"a\nb"}},
        Case{"decoded pieces in a row",
             event(R"({"choices":[{"delta":{"content":"a\"1"}}]})") +
                 event(R"({"choices":[{"delta":{"content":"b\u00e9"}}]})") +
                 event(R"({"choiceſ":[{"delta":{"content":"c\n"}}]})"),
             {"a\"1", "b\xC3\xA9", "c\n"}},
        Case{"duplicate key: last wins",
             event(R"({"choices":[{"delta":{"content":"x","content":"y"}}]})"),
             {"y"}},
        Case{"nothing after done is handled", "data: [DONE]\n" + event(kHalo), {}},
        Case{"one json object is no stream", kHalo, {}}),
    test::RowTestName());

// The service's own error ends the answer after that line's own content; an "error" without a
// message is no error. Where no data line came, the whole body may be one error reply.
TEST(AnswerStream, TheServicesErrorEndsTheReading) {
  // Follows the error in many rows: its " dunia" turns up in the pieces exactly when reading went
  // on.
  const std::string later = event(kDunia);
  // For "error:  busy " the field reader removes one blank, and the expected "busy" shows that the
  // rest is trimmed too. "event: errors" is not the name "error", so its data is read normally. An
  // error reply after a data line gives no error, because the whole-body check applies only while
  // no data line has come.
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> pieces;
    std::string error;
  } cases[] = {
      {"error event",
       event(kHalo) + event(R"({"error":{"message":"Overloaded"}})") + later,
       {"Halo"},
       "Overloaded"},
      {"content beside the error comes first",
       event(R"({"choices":[{"delta":{"content":"a"},"finish_reason":"error"}],)"
             R"("error":{"message":"m"}})") +
           later,
       {"a"},
       "m"},
      {"wrong choices beside the error",
       event(R"({"choices":5,"error":{"message":"m"}})") + later,
       {},
       "m"},
      {"error as the last line without lf",
       event(kHalo) + R"(data: {"error":{"message":"m"}})",
       {"Halo"},
       "m"},
      {"no message, null, empty, no object",
       event(R"({"error":{"message":""}})") + event(R"({"error":{"message":null}})") +
           event(R"({"error":{}})") + event(R"({"error":""})") + event(R"({"error":null})") +
           event(R"({"error":[{"message":"m"}]})") + event(R"({"error":{"message":1}})") + later,
       {" dunia"},
       ""},
      {"a code beside content is no error",
       event(R"({"error":{"code":1},"choices":[{"delta":{"content":"a"}}]})") + later,
       {"a", " dunia"},
       ""},
      {"a code without content", event(R"({"error":{"code":1}})") + later, {}, "kode 1"},
      {"a type and a code in text",
       event(R"({"error":{"type":"t","code":"c","message":""}})"),
       {},
       "t, kode c"},
      {"an error that is a text",
       event(kHalo) + event(R"({"error":"Rate limit"})") + later,
       {"Halo"},
       "Rate limit"},
      {"a field named error",
       event(kHalo) + "error: {\"code\":500,\"message\":\"m\",\"type\":\"server_error\"}\n\n" +
           later,
       {"Halo"},
       "m"},
      {"a field named error that holds text", "error:  busy \n" + later, {}, "busy"},
      {"an error event's text data",
       event(kHalo) + "event: error\ndata: upstream gone\n\n" + later,
       {"Halo"},
       "upstream gone"},
      {"an error event's JSON data",
       "event:error\n" + event(R"({"message":"m","code":1})"),
       {},
       "m"},
      {"an event name holds only until its blank line",
       "event: error\n\n" + event(kHalo) + "event: errors\n" + later,
       {"Halo", " dunia"},
       ""},
      {"a whole error reply with no data line",
       "\n{\"error\" : {\"message\":\"kuota\"}}\r\n",
       {},
       "kuota"},
      {"an error reply after a data line",
       event(R"({"choices":[]})") + R"({"error":{"message":"m"}})",
       {},
       ""},
      {"not a whole error reply", R"({"error":{"message":"m"}} x)", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t cut = 0; cut <= c.body.size(); ++cut) {
      Read r = readAnswer(c.body, cut);
      ASSERT_EQ(r.pieces, c.pieces) << "cut at " << cut;
      // Holds for each cut, whether the error was found in the first part, in the second or only
      // by finish().
      ASSERT_EQ(r.serviceError, c.error) << "cut at " << cut;
    }
  }
}

// Only the end marker or a finish reason makes a body that ended a whole answer; an error or an
// over-long line ends it otherwise, and says so itself.
TEST(AnswerStream, AnAnswerIsUnfinishedUnlessTheServiceSaidItWasDone) {
  // The empty delta yields no piece, so this event contributes a finish reason and nothing else.
  const std::string stop = event(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})");
  // The last two rows have neither a marker nor a finish reason, yet are not unfinished: the error
  // already explains the end. A plain JSON object without an error stays unfinished.
  const struct {
    const char* name;
    std::string body;
    bool unfinished;
  } cases[] = {
      {"empty", "", true},
      {"no event line", kHalo, true},
      {"pieces only", event(kHalo) + event(kDunia), true},
      {"the marker", event(kHalo) + "data: [DONE]\n", false},
      {"the marker without lf", event(kHalo) + "data: [DONE]", false},
      {"a finish reason", event(kHalo) + stop, false},
      {"a finish reason in a line with content",
       event(R"({"choices":[{"delta":{"content":"a"},"finish_reason":"length"}]})"), false},
      {"a finish reason in a later choice",
       event(R"({"choices":[{"delta":{}},{"finish_reason":"stop"}]})"), false},
      {"null, empty or no text",
       event(R"({"choices":[{"finish_reason":null},{"finish_reason":""},{"finish_reason":1}]})"),
       true},
      {"a finish reason outside the choices", event(R"({"finish_reason":"stop","choices":[]})"),
       true},
      {"the service's error", event(R"({"error":{"message":"m"}})"), false},
      {"a whole error reply", R"({"error":{"message":"m"}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t cut = 0; cut <= c.body.size(); ++cut) {
      AnswerStream answer([](std::string_view) {});
      if (answer.feed(std::string_view(c.body).substr(0, cut))) {
        answer.feed(std::string_view(c.body).substr(cut));
      }
      EXPECT_FALSE(answer.unfinished()) << "known only at the end";
      // For the marker without a line feed, the done state is set only inside this call.
      answer.finish();
      ASSERT_EQ(answer.unfinished(), c.unfinished) << "cut at " << cut;
    }
  }
}

// Past the bound of a body kept whole, a body is not read as an error reply: the answer is left
// as it was, never held in memory twice.
TEST(AnswerStream, ABodyPastTheBoundIsNoErrorReply) {
  // The 80 padded lines add 80 * 60,001 bytes, about 4.8 million, which the test needs to lie
  // above the bound.
  const std::string pad(60000, ' ');  // lines well within the line limit
  // Left open here and closed after the padding. White space between JSON tokens is allowed, so
  // the body is a well-formed error reply and only its size keeps "m" from being reported.
  std::string body = R"({"error":{"message":"m"})";
  for (int i = 0; i < 80; ++i) body += "\n" + pad;
  body += "}";
  EXPECT_EQ(readAnswer(body, 5).serviceError, "");
}

TEST(AnswerStream, OverLongLineEndsTheReading) {
  std::string longLine = "data: " + std::string(65530, 'x') + "\n";  // 65,537 bytes with its LF
  // The cut at 10 falls inside the first event, so the long line arrives whole in the second part.
  // The event after it must not be read.
  Read r = readAnswer(event(kHalo) + longLine + event(kDunia), 10);
  EXPECT_EQ(r.pieces, std::vector<std::string>{"Halo"});
  EXPECT_TRUE(r.stopped);

  const std::string head = "data: " + std::string(R"({"choices":[{"delta":{"content":")");
  const std::string tail = R"("}}]})";
  // The longest line that still fits: head, filler and tail make 65,535 bytes, and the line feed
  // brings them to 65,536, one byte less than the line rejected above.
  std::string fits = head + std::string(65535 - head.size() - tail.size(), 'y') + tail + "\n";
  ASSERT_EQ(fits.size(), 65536u);
  // No blank line separates the two data lines here; each is decoded on its own, so both give a
  // piece.
  Read ok = readAnswer(fits + event(kDunia), 3);
  // Must stop the test on failure, since the next line indexes the second piece.
  ASSERT_EQ(ok.pieces.size(), 2u);
  EXPECT_EQ(ok.pieces[1], " dunia");
}

}  // namespace
}  // namespace ruvo::client
