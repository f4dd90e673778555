// The interactive chat on a real terminal: tmux runs `ruvo chat` in a pane, keys are typed into it
// and the screen is read back the way a user sees it. Pipes hide what matters here (a prompt that
// sits in a buffer, pieces held back until the stream ends, escapes that a terminal would obey).

#include "terminal_fixture.h"

namespace ruvo::test {
namespace {

using namespace std::chrono_literals;

const std::string kReplacement = "\xEF\xBF\xBD";

class TerminalTest : public TerminalChatTest {};

TEST_F(TerminalTest, PromptIsVisibleBeforeAnyInput) {
  ASSERT_TRUE(startChat());
  const Screen screen = pane_->screen();
  EXPECT_EQ(screen, joined(opening(), {kPrompt})) << screenText(screen);
  // The cursor waits on the prompt's line, so nothing (a line end, say) was printed after it.
  EXPECT_EQ(pane_->format("#{cursor_y}"), std::to_string(screen.size() - 1));
  EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(TerminalTest, PiecesAppearWhileTheStreamIsStillOpen) {
  service_.setHandler([](const RecordedRequest&) {
    Reply reply = Reply::stream({contentEvent("\"Satu\""), contentEvent("\" dua\""),
                                 contentEvent("\" tiga\""), "data: [DONE]\n\n"});
    reply.pieces[2].delayBefore = 1500ms;
    return reply;
  });
  ASSERT_TRUE(startChat());
  pane_->typeLine("halo");

  Screen screen;
  ASSERT_TRUE(pane_->waitForScreen(
      [](const Screen& s) { return contains(s, kPrefix + "Satu dua"); }, screen))
      << screenText(screen);
  // Read in the same capture that first showed the early pieces: the delayed one is not there yet,
  // and neither is the next prompt.
  EXPECT_FALSE(contains(screen, "tiga")) << screenText(screen);
  EXPECT_EQ(screen.back(), kPrefix + "Satu dua") << screenText(screen);

  const Screen end = {kPrefix + "Satu dua tiga", "", kPrompt};
  EXPECT_TRUE(pane_->waitForScreen(
      [&](const Screen& s) {
        return s.size() >= end.size() && std::equal(end.rbegin(), end.rend(), s.rbegin());
      },
      screen))
      << screenText(screen);
}

TEST_F(TerminalTest, LayoutOfATurnAndTheGoodbye) {
  service_.setHandler([](const RecordedRequest&) {
    return Reply::stream(
        {contentEvent("\"Halo\""), contentEvent("\" juga!\""), "data: [DONE]\n\n"});
  });
  ASSERT_TRUE(startChat());
  pane_->typeLine("halo");

  const Screen turn =
      joined(opening(), {kPrompt + "halo", "", kPrefix + "Halo juga!", "", kPrompt});
  Screen screen;
  EXPECT_TRUE(pane_->waitForScreen([&](const Screen& s) { return s == turn; }, screen))
      << screenText(screen);

  pane_->typeLine("exit");
  EXPECT_EQ(waitForExitStatus(), "0") << screenText(pane_->screen());
  screen = pane_->screen();
  Screen bye = turn;
  bye.back() += "exit";
  bye.push_back("Sampai jumpa!");
  EXPECT_EQ(screen, bye) << screenText(screen);
  EXPECT_EQ(service_.requestCount(), 1u);
}

TEST_F(TerminalTest, AHostileAnswerCannotDriveTheTerminal) {
  // Clear the screen, set the window title, ring the bell, and a C1 CSI that turns text red.
  service_.setHandler([](const RecordedRequest&) {
    return Reply::stream(
        {contentEvent(R"("\u001b[2J\u001b]0;owned\u0007 lalu \u009b31mteks biasa")"),
         "data: [DONE]\n\n"});
  });
  ASSERT_TRUE(startChat());
  const std::string title = pane_->format("#{pane_title}");
  pane_->typeLine("halo");

  const std::string shownAnswer = kPrefix + kReplacement + "[2J" + kReplacement + "]0;owned" +
                                  kReplacement + " lalu " + kReplacement + "31mteks biasa";
  const Screen expected = joined(opening(), {kPrompt + "halo", "", shownAnswer, "", kPrompt});
  Screen screen;
  EXPECT_TRUE(pane_->waitForScreen([&](const Screen& s) { return s == expected; }, screen))
      << screenText(screen);
  EXPECT_EQ(pane_->format("#{pane_title}"), title);
}

// A piece whose only control character is one the quick check for plain text could pass over
// (DEL, a C1 control) is made inert as well: a terminal would drop DEL silently and obey the C1.
TEST_F(TerminalTest, APieceWithOneLoneControlIsShownInert) {
  const struct {
    const char* name;
    std::string content;  ///< the JSON string
    std::string shown;
  } cases[] = {
      {"DEL alone", R"("a\u007fb")", "a" + kReplacement + "b"},
      {"raw DEL alone",
       "\"c\x7f"
       "d\"",
       "c" + kReplacement + "d"},
      {"a C1 control alone", R"("e\u0085f")", "e" + kReplacement + "f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.setHandler([&](const RecordedRequest&) {
      return Reply::stream({contentEvent(c.content), "data: [DONE]\n\n"});
    });
    TmuxPane pane(bareEnvironment() + " " + shellQuote(ruvoBinary()) + " halo");
    ASSERT_TRUE(pane.started());
    Screen screen;
    EXPECT_TRUE(pane.waitForScreen(
        [&](const Screen& s) { return pane.dead() && contains(s, c.shown); }, screen))
        << screenText(screen);
  }
}

// Every text of the token report that comes from the service (the key's name, the service's
// refusal, a body it could not read) is shown inert too: the screen is not cleared and the
// title is not set, and the replacement characters stand where the controls were.
TEST_F(TerminalTest, TheTokenReportCannotDriveTheTerminal) {
  const std::string escaped = R"(\u001b[2J\u001b]0;owned\u0007x\u009b31m)";
  const std::string inert =
      kReplacement + "[2J" + kReplacement + "]0;owned" + kReplacement + "x" + kReplacement + "31m";
  const struct {
    const char* name;
    std::string body;
    std::string line;  ///< the line that shows the service's text
  } cases[] = {
      {"key name", R"({"valid":true,"key_name":")" + escaped + R"("})",
       "\xF0\x9F\x92\xB3 STATUS TOKEN RUVO AI (" + inert + ")"},
      {"refusal", R"({"valid":false,"error":")" + escaped + R"("})",
       "\xE2\x9D\x8C API Key tidak valid: " + inert},
      {"body not read",
       "\x1b[2J\x1b]0;owned\x07x\xC2\x9B"
       "31m",
       "Respon server: " + inert},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.setHandler([&](const RecordedRequest&) { return Reply::plain(200, c.body); });
    TmuxPane pane(bareEnvironment() + " " + shellQuote(ruvoBinary()) + " token");
    ASSERT_TRUE(pane.started());
    Screen screen;
    EXPECT_TRUE(pane.waitForScreen(
        [&](const Screen& s) { return pane.dead() && contains(s, c.line); }, screen))
        << screenText(screen);
    EXPECT_EQ(pane.format("#{pane_title}").find("owned"), std::string::npos);
  }
}

TEST_F(TerminalTest, TheInterruptKeyEndsTheChatAtOnceAndPrintsNothingMore) {
  service_.setHandler([](const RecordedRequest&) {
    Reply reply = Reply::stream({contentEvent("\"Setengah\""), contentEvent("\" jalan\"")});
    reply.pieces[1].delayBefore = 60s;  // cut short when the service stops
    return reply;
  });
  ASSERT_TRUE(startChat());
  pane_->typeLine("halo");
  Screen screen;
  ASSERT_TRUE(pane_->waitForScreen(
      [](const Screen& s) { return !s.empty() && s.back() == kPrefix + "Setengah"; }, screen))
      << screenText(screen);

  pane_->pressKey("C-c");
  // 130: ended by SIGINT, the platform's default action.
  EXPECT_EQ(waitForExitStatus(), "130") << screenText(pane_->screen());
  screen = pane_->screen();
  // The cut-off answer is the last thing on screen; only the terminal's own echo of the key ("^C")
  // may follow it.
  const std::string last = screen.back();
  EXPECT_TRUE(last == kPrefix + "Setengah" || last == kPrefix + "Setengah^C") << screenText(screen);
  EXPECT_FALSE(contains(screen, "Sampai jumpa!"));
}

}  // namespace
}  // namespace ruvo::test
