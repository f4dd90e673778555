// The interactive chat with standard input from a pipe: the exact bytes of whole sessions, and the
// history that each request carries.

#include <atomic>
#include <random>

#include "e2e_fixture.h"

namespace ruvo::test {
namespace {

// The leading newline belongs to the prompt, so two prompts in a row show an empty line between
// them. The emoji is spelled as UTF-8 bytes because whole outputs are compared byte for byte.
const std::string kPrompt = "\n\xF0\x9F\x92\xAC Kamu > ";
const std::string kPrefix = "\n\xF0\x9F\xA4\x96 Ruvo > ";
const std::string kBye = "Sampai jumpa!\n";

// Runs the chat with piped input and compares its full output with text put together from the
// helpers below. The input is not echoed, so a line that sends nothing shows up only as one more
// kPrompt.
class ChatTest : public E2eTest {
 protected:
  void SetUp() override {
    // Every answer names its turn: "Jawaban 1", "Jawaban 2", ...
    service_.setHandler([this](const RecordedRequest&) {
      // The count is raised before it is used, so after a reset to 0 the next answer is "Jawaban
      // 1".
      const int turn = ++turns_;
      // The answer is split over two events, the second starting with the space, so the output is
      // right only if the chat joins fragments without adding or trimming anything.
      return Reply::stream({contentEvent("\"Jawaban\""),
                            contentEvent("\" " + std::to_string(turn) + "\""), "data: [DONE]\n\n"});
    });
    useService("k", "ruvo-chat");
  }
  std::string opening() const {
    return "\xE2\x9C\xA8 Memulai sesi interaktif Ruvo AI (Ketik 'exit' atau 'keluar' untuk "
           "selesai)\n\xE2\x9A\xA1 Model: ruvo-chat | Server: " +
           service_.baseUrl() + "\n\n";
  }
  static std::string answered(int turn) {
    return kPrefix + "Jawaban " + std::to_string(turn) + "\n";
  }
  // The "messages" array of request `i`.
  std::string messagesOf(std::size_t i) const {
    const std::string body = service_.requests().at(i).body;
    // The body starts with {"messages": which is 12 characters, so the array's "[" is at index 12.
    // With its "]" at index p the length is p - 12 + 1, hence the - 11: for [{}] the "]" is at 15
    // and 4 characters are taken. A message cannot contain the searched text, since JSON escapes
    // its quotes. This relies on "messages" being the first key and "model" the next.
    return body.substr(12, body.find("],\"model\"") - 11);
  }
  // The text is inserted as it is, so a caller passes it already escaped for JSON. The key order
  // matters too, because requests are compared as bytes and not as parsed JSON.
  static std::string user(const std::string& s) {
    return R"({"content":")" + s + R"(","role":"user"})";
  }
  static std::string assistant(const std::string& s) {
    return R"({"content":")" + s + R"(","role":"assistant"})";
  }

  // Tests set this back to 0 before a run whose expected output names turns from 1 again; the
  // handler set in SetUp raises it by one per request.
  std::atomic<int> turns_{0};
};

// An exit word ends the session with kBye, while plain end of input stops after the last prompt
// without it. The expected text therefore tells the two endings apart, and the request count shows
// which lines were taken as messages.
TEST_F(ChatTest, WholeSessions) {
  struct Case {
    const char* name;
    std::string input;
    std::string afterOpening;
    std::size_t requests;
  } cases[] = {
      {"end of input at once", "", kPrompt, 0},
      {"exit with blanks", "  exit  \n", kPrompt + kBye, 0},
      {"keluar with crlf", "keluar\r\n", kPrompt + kBye, 0},
      {"quit without lf", "quit", kPrompt + kBye, 0},
      {"blank, tab and U+3000 lines re-prompt", " \t \n\xE3\x80\x80\n\nexit\n",
       kPrompt + kPrompt + kPrompt + kPrompt + kBye, 0},
      {"other letter case is a message", "Exit\nQUIT\n",
       kPrompt + answered(1) + kPrompt + answered(2) + kPrompt, 2},
      {"exit word with more is a message", "exit.\n", kPrompt + answered(1) + kPrompt, 1},
      {"a word then exit without lf", "halo\nexit", kPrompt + answered(1) + kPrompt + kBye, 1},
      {"a word without lf", "halo", kPrompt + answered(1) + kPrompt, 1},
      {"lines after exit are never read", "exit\nhalo\n", kPrompt + kBye, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    turns_ = 0;
    // The service lives through all the cases and its count keeps growing, so only the difference
    // belongs to this case.
    const std::size_t before = service_.requestCount();
    EXPECT_EQ(runOk({"chat"}, c.input), opening() + c.afterOpening);
    EXPECT_EQ(service_.requestCount() - before, c.requests);
  }
}

TEST_F(ChatTest, HistoryGrowsByEveryLineAndEveryNonEmptyReply) {
  runOk({"chat", "ignored", "-h"}, "  satu  \ndua\xFF<&>\r\n");
  ASSERT_EQ(service_.requestCount(), 2u);
  EXPECT_EQ(messagesOf(0), "[" + user("satu") + "]");
  EXPECT_EQ(messagesOf(1), "[" + user("satu") + "," + assistant("Jawaban 1") + "," +
                               user("dua\xEF\xBF\xBD\\u003c\\u0026\\u003e") + "]");
  // Compares from the end of the array to the end of the body, so a field added after "stream"
  // would fail here.
  EXPECT_EQ(service_.requests()[1].body.substr(service_.requests()[1].body.find("],\"model\"")),
            "],\"model\":\"ruvo-chat\",\"stream\":true}");
}

// Typed text outside ASCII goes out as typed, and an answer outside ASCII comes out byte for byte.
TEST_F(ChatTest, LinesAndAnswersOutsideAscii) {
  service_.setHandler([](const RecordedRequest&) {
    return Reply::stream(
        {contentEvent("\"Halo \xF0\x9F\x91\x8B \\u00fcber\""), "data: [DONE]\n\n"});
  });
  const std::string out =
      runOk({"chat"}, "caf\xC3\xA9 \xF0\x9F\xA4\x96\n\xE4\xBD\xA0\xE5\xA5\xBD\r\n");
  const std::string answer = kPrefix +
                             "Halo \xF0\x9F\x91\x8B \xC3\xBC"
                             "ber\n";
  EXPECT_EQ(out, opening() + kPrompt + answer + kPrompt + answer + kPrompt);
  ASSERT_EQ(service_.requestCount(), 2u);
  EXPECT_EQ(messagesOf(1), "[" + user("caf\xC3\xA9 \xF0\x9F\xA4\x96") + "," +
                               assistant("Halo \xF0\x9F\x91\x8B \xC3\xBC"
                                         "ber") +
                               "," + user("\xE4\xBD\xA0\xE5\xA5\xBD") + "]");
}

// Turn 1 gets an HTTP error, turn 2 a complete stream without any text, and turns 3 and 4 get
// "ok". Neither of the first two adds an assistant entry, yet their user lines stay, so the third
// request carries a, b and c in a row.
TEST_F(ChatTest, FailedOrEmptyTurnsLeaveUserEntriesInARow) {
  int calls = 0;
  service_.setHandler([&](const RecordedRequest&) {
    ++calls;
    if (calls == 1) return Reply::plain(500, R"({"error":{"message":"sibuk"}})");
    if (calls == 2) return Reply::stream({"data: {\"choices\":[]}\n\n", "data: [DONE]\n\n"});
    return Reply::stream({contentEvent("\"ok\""), "data: [DONE]\n\n"});
  });
  const std::string out = runOk({"chat"}, "a\nb\nc\nd\n");
  // The prefix is printed for the failed and the empty turn as well. The failure line follows on a
  // line of its own, while the empty answer leaves just the line break.
  EXPECT_EQ(out, opening() + kPrompt + kPrefix + "\n[Kendala: sibuk]\n" + kPrompt + kPrefix + "\n" +
                     kPrompt + kPrefix + "ok\n" + kPrompt + kPrefix + "ok\n" + kPrompt);
  ASSERT_EQ(service_.requestCount(), 4u);
  EXPECT_EQ(messagesOf(2), "[" + user("a") + "," + user("b") + "," + user("c") + "]");
  EXPECT_EQ(messagesOf(3), "[" + user("a") + "," + user("b") + "," + user("c") + "," +
                               assistant("ok") + "," + user("d") + "]");
}

// The user saw the fragment of a cut answer, so the history holds it as the assistant's turn.
TEST_F(ChatTest, ACutAnswerIsReportedAndKeptInTheHistory) {
  int calls = 0;
  service_.setHandler([&](const RecordedRequest&) {
    Reply reply = Reply::stream({contentEvent("\"Jawaban \"")});
    if (++calls == 1) {
      // The event is broken off in the middle of its JSON and the connection closes, so this piece
      // must add nothing to the answer: only "Jawaban " is shown and kept.
      reply.pieces.push_back(Piece{"data: {\"choi"});
      reply.closeAfter = true;
    } else {
      reply.pieces.push_back(Piece{contentEvent("\"utuh\"") + "data: [DONE]\n\n"});
    }
    return reply;
  });
  const std::string out = runOk({"chat"}, "a\nb\n");
  // The words after the address are libcurl's own error text, so this expectation depends on how
  // the linked libcurl phrases it.
  EXPECT_EQ(out,
            opening() + kPrompt + kPrefix + "Jawaban \n[Koneksi gagal: jawaban terputus: Post \"" +
                service_.baseUrl() +
                "/chat/completions\": transfer closed with outstanding read data remaining]\n" +
                kPrompt + kPrefix + "Jawaban utuh\n" + kPrompt);
  ASSERT_EQ(service_.requestCount(), 2u);
  EXPECT_EQ(messagesOf(1), "[" + user("a") + "," + assistant("Jawaban ") + "," + user("b") + "]");
}

// What the user saw before the service reported its error stays in the history.
TEST_F(ChatTest, TheServicesErrorEndsTheTurnAndWhatWasShownIsKept) {
  int calls = 0;
  service_.setHandler([&](const RecordedRequest&) {
    if (++calls > 1) return Reply::stream({contentEvent("\"utuh\""), "data: [DONE]\n\n"});
    // The content event after the error must appear neither in the output nor in the next request:
    // the error ends the turn.
    return Reply::stream({contentEvent("\"Jawaban \""),
                          "data: {\"error\":{\"message\":\"Server sibuk\"}}\n\n",
                          contentEvent("\"tidak dibaca\"")});
  });
  EXPECT_EQ(runOk({"chat"}, "a\nb\n"), opening() + kPrompt + kPrefix +
                                           "Jawaban \n[Kendala: Server sibuk]\n" + kPrompt +
                                           kPrefix + "utuh\n" + kPrompt);
  ASSERT_EQ(service_.requestCount(), 2u);
  EXPECT_EQ(messagesOf(1), "[" + user("a") + "," + assistant("Jawaban ") + "," + user("b") + "]");
}

// Every end that is no whole answer shows what came, then its one failure line, and the chat keeps
// what was shown as the assistant's turn; a finish reason without the marker is a whole answer.
TEST_F(ChatTest, EveryWayAnAnswerEndsKeepsWhatWasShown) {
  // Sent after an error to show that nothing behind it is printed or kept.
  const std::string later = contentEvent("\"tidak dibaca\"");
  const struct {
    const char* name;
    std::vector<std::string> after;  ///< the pieces after "Jawaban "
    std::string end;                 ///< what follows "Jawaban " on its line and after it
  } cases[] = {
      {"an SSE field named error",
       {"error: {\"code\":500,\"message\":\"Context size has been exceeded.\",\"type\":"
        "\"server_error\"}\n\n",
        later},
       "\n[Kendala: Context size has been exceeded.]\n"},
      {"an error that is a text",
       {"data: {\"error\":\"Rate limit exceeded\"}\n\n", later},
       "\n[Kendala: Rate limit exceeded]\n"},
      {"an error with a code and a type only",
       {"data: {\"error\":{\"code\":500,\"type\":\"server_error\"}}\n\n", later},
       "\n[Kendala: server_error, kode 500]\n"},
      {"an error event with text data",
       {"event: error\ndata: Internal error\n\n", later},
       "\n[Kendala: Internal error]\n"},
      {"the stream ends without the marker or a finish reason", {}, kUnfinishedLine},
      {"a finish reason without the marker",
       {"data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"},
       "\n"},
      {"guards: errors that name nothing beside content",
       {"data: {\"error\":null,\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n",
        "data: {\"error\":\"\",\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n\n",
        "data: {\"error\":{},\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\n\n", kDoneEvent},
       "abc\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    // The handler refers to this round's `calls` and `c`, so each case installs its own before it
    // runs the chat.
    service_.setHandler([&](const RecordedRequest&) {
      if (++calls > 1) return Reply::stream({contentEvent("\"utuh\""), kDoneEvent});
      std::vector<std::string> pieces = {contentEvent("\"Jawaban \"")};
      pieces.insert(pieces.end(), c.after.begin(), c.after.end());
      return Reply::stream(pieces);
    });
    // Also the index of this case's first request, as the list is never cleared: `before + 1` is
    // the second one, which carries the history.
    const std::size_t before = service_.requestCount();
    EXPECT_EQ(runOk({"chat"}, "a\nb\n"), opening() + kPrompt + kPrefix + "Jawaban " + c.end +
                                             kPrompt + kPrefix + "utuh\n" + kPrompt);
    ASSERT_EQ(service_.requestCount(), before + 2);
    // Only the guards case adds text to the answer, so its history entry is "Jawaban abc". The
    // other endings are failure lines or a bare line break, which are shown but not stored; the
    // trailing space of "Jawaban " stays.
    EXPECT_EQ(messagesOf(before + 1), "[" + user("a") + "," +
                                          assistant(c.end == "abc\n" ? "Jawaban abc" : "Jawaban ") +
                                          "," + user("b") + "]");
  }
}

TEST_F(ChatTest, LineLimit) {
  // The longest line that is still accepted; one byte more, as in the second run, ends the chat.
  const std::string fits(65535, 'x');
  runOk({"chat"}, "a\n" + fits + "\nexit\n");
  ASSERT_EQ(service_.requestCount(), 2u);
  EXPECT_NE(service_.requests()[1].body.find(fits), std::string::npos);

  turns_ = 0;
  const std::string out = runOk({"chat"}, "a\n" + std::string(65536, 'y') + "\nb\nexit\n");
  // The overlong line ends the session at its prompt, with no kBye, and "b" is never sent.
  EXPECT_EQ(out, opening() + kPrompt + answered(1) + kPrompt);
  // Two requests from the first run and one for "a" in the second.
  EXPECT_EQ(service_.requestCount(), 3u);

  // 65,535 bytes that end in CR: the CR counts, so with it the line is exactly at the limit.
  turns_ = 0;
  EXPECT_EQ(runOk({"chat"}, std::string(65534, 'z') + "\r\n"),
            opening() + kPrompt + answered(1) + kPrompt);
}

TEST_F(ChatTest, BinaryInputEndsCleanly) {
  // A line with NUL and invalid bytes is sent; then a line too long for the reader ends the chat.
  std::mt19937 random(7);
  // The length is given because the text starts with NUL: without it the string would end there
  // and be empty.
  std::string noise("\0bin\xFF\n", 6);
  for (int i = 0; i < 100000; ++i) {
    const char c = static_cast<char>(random() & 0xFF);
    // Newlines are replaced so that the 100,000 random bytes stay one line, well over the 65,535
    // that are accepted.
    noise += c == '\n' ? 'x' : c;
  }
  RunResult r = run({"chat"}, noise);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, opening() + kPrompt + answered(1) + kPrompt);
  EXPECT_EQ(messagesOf(0), "[" + user("\\u0000bin\xEF\xBF\xBD") + "]");
}

}  // namespace
}  // namespace ruvo::test

namespace ruvo::test {
namespace {

using namespace std::chrono_literals;

// After the end marker the rest of the body is read, so the next turn reuses the connection;
// a body that does not end soon after the marker is cut off and costs a new connection.
TEST_F(ChatTest, TurnsShareOneConnectionWhenTheBodyEndsAfterTheMarker) {
  const struct {
    const char* name;
    std::chrono::milliseconds endAfterMarker;
    bool bodyEnds;
    bool shared;
  } cases[] = {
      {"end with the marker", 0ms, true, true},
      {"end a moment later", 20ms, true, true},
      {"body held open", 0ms, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A service of its own for each case, so the request list starts empty and no connection is
    // left over from the case before.
    FakeService service([&](const RecordedRequest&) {
      Reply reply = Reply::stream({contentEvent("\"ya\""), "data: [DONE]\n\n"});
      // The empty piece adds no bytes to the body; it only carries the delay between the marker
      // and the body's end.
      reply.pieces.push_back(Piece{"", c.endAfterMarker});
      if (!c.bodyEnds) reply.holdFor = 5s;
      return reply;
    });
    writeSettings(home_, service.baseUrl(), "k");
    const std::string out = runOk({"chat"}, "satu\ndua\ntiga\n");
    // Compared from the first prompt on, because opening() names the address of service_ and not
    // of this local service.
    EXPECT_EQ(out.substr(out.find(kPrompt)), kPrompt + kPrefix + "ya\n" + kPrompt + kPrefix +
                                                 "ya\n" + kPrompt + kPrefix + "ya\n" + kPrompt);
    const std::vector<RecordedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    // For `shared` all three requests must have used one connection. Otherwise it is enough that
    // one of them came over a different one.
    EXPECT_EQ(requests[0].connection == requests[1].connection &&
                  requests[1].connection == requests[2].connection,
              c.shared);
  }
}

}  // namespace
}  // namespace ruvo::test
