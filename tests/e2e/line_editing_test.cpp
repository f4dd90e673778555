// Editing the chat's line on a real terminal: keys typed into a tmux pane, the line as the screen
// shows it, and the line the service receives, which must be the one shown.

#include <algorithm>
#include <span>

#include "terminal_fixture.h"

namespace ruvo::test {
namespace {

using namespace std::chrono_literals;

/// Typed text, or keys named as tmux names them ("Left Left").
struct Step {
  std::string text;
  std::string keys;
};
Step text(std::string t) { return {std::move(t), ""}; }
Step keys(std::string k) { return {"", std::move(k)}; }

/// `line` without the blanks at its end: an editor clears what it redraws with blanks, which a
/// capture of the screen keeps.
std::string withoutTrailingBlanks(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

Screen withoutTrailingBlanks(Screen screen) {
  for (std::string& line : screen) line = withoutTrailingBlanks(line);
  return screen;
}

class LineEditingTest : public TerminalChatTest {
 protected:
  void SetUp() override {
    TerminalChatTest::SetUp();
    if (IsSkipped()) return;
    service_.setHandler([](const RecordedRequest&) {
      return Reply::stream({contentEvent("\"ok\""), "data: [DONE]\n\n"});
    });
  }

  void perform(const std::vector<Step>& steps) const {
    for (const Step& step : steps) {
      if (step.keys.empty()) {
        pane_->type(step.text);
      } else {
        pane_->pressKey(step.keys);
      }
    }
  }

  /// Waits until the last line of the screen is the prompt followed by `line`.
  void expectPromptLine(const std::string& line) const {
    const std::string shown = withoutTrailingBlanks(shownPrompt_ + line);
    Screen screen;
    EXPECT_TRUE(pane_->waitForScreen(
        [&](const Screen& s) { return !s.empty() && withoutTrailingBlanks(s.back()) == shown; },
        screen))
        << screenText(screen);
  }

  /// Presses Enter and waits until the turn is over: `requests` requests in all and a new prompt.
  void sendAndWait(std::size_t requests) const {
    pane_->pressKey("Enter");
    EXPECT_TRUE(service_.waitForRequests(requests, 10s));
    expectPromptLine("");
  }

  /// An edit: the steps typed at the prompt, and the line they leave, shown and sent.
  struct Edit {
    const char* name;
    std::vector<Step> steps;
    std::string line;
  };

  /// Performs each edit in turn in the running chat, checks the prompt's line, sends it and
  /// checks what the service got.
  void expectEachEdit(std::span<const Edit> edits) const {
    std::size_t sent = 0;
    for (const Edit& e : edits) {
      SCOPED_TRACE(e.name);
      perform(e.steps);
      expectPromptLine(e.line);
      sendAndWait(++sent);
      EXPECT_EQ(sentLine(sent - 1), e.line);
    }
  }

  /// What request `i` sent as the user's line: its last message's content, in its JSON escapes.
  std::string sentLine(std::size_t i) const {
    const std::vector<RecordedRequest> requests = service_.requests();
    if (i >= requests.size()) return "(no request " + std::to_string(i) + ")";
    const std::string& body = requests[i].body;
    const std::size_t stop = body.rfind("\",\"role\":\"user\"}]");
    const std::size_t start = body.rfind("{\"content\":\"", stop);
    if (stop == std::string::npos || start == std::string::npos) return body;
    return body.substr(start + 12, stop - start - 12);
  }

  std::string shownPrompt_ = kPrompt;  ///< the prompt as the terminal shows it
};

TEST_F(LineEditingTest, EditsLandWhereTheCursorIsAndTheServiceGetsTheLineAsShown) {
  const Edit cases[] = {
      {"Left, then a letter", {text("halo"), keys("Left Left"), text("X")}, "haXlo"},
      {"Left and Right", {text("ac"), keys("Left Left Right"), text("b")}, "abc"},
      {"Home and End", {text("bc"), keys("Home"), text("a"), keys("End"), text("d")}, "abcd"},
      {"Ctrl-A and Ctrl-E",
       {text("dunia"), keys("C-a"), text("halo "), keys("C-e"), text("!")},
       "halo dunia!"},
      {"Ctrl-Left, Alt-b, Ctrl-Right",
       {text("satu dua tiga"), keys("C-Left"), text("X"), keys("M-b"), text("Y"),
        keys("C-Right C-Right"), text("Z")},
       "satu dua YXtigaZ"},
      {"Alt-f, Alt-Left, Alt-Right",
       {text("satu dua tiga"), keys("C-a M-f"), text("1"), keys("End M-Left"), text("3"),
        keys("C-a M-Right M-Right"), text("2")},
       "satu1 dua2 3tiga"},
      {"Left over wide characters",
       {text("\xE4\xBD\xA0\xE5\xA5\xBD"), keys("Left"), text("X")},
       "\xE4\xBD\xA0X\xE5\xA5\xBD"},
      {"Backspace takes a wide character whole",
       {text("a\xE4\xBD\xA0"
             "b"),
        keys("Left BSpace")},
       "ab"},
      {"Backspace takes an emoji whole",
       {text("x\xF0\x9F\x99\x82"), keys("BSpace"), text("y")},
       "xy"},
      {"Delete and Ctrl-D take the character under the cursor",
       {text("abcd"), keys("C-a DC C-d")},
       "cd"},
      {"Ctrl-U clears up to the cursor", {text("abc def"), keys("Left Left Left C-u")}, "def"},
      {"Ctrl-K clears from the cursor",
       {text("abc def"), keys("C-a Right Right Right C-k")},
       "abc"},
      {"Ctrl-W takes the word before the cursor",
       {text("abc def"), keys("C-w"), text("xyz")},
       "abc xyz"},
  };
  ASSERT_TRUE(startChat());
  expectEachEdit(cases);
}

// The prompt's emoji and wide characters take two columns each: the cursor stands where the
// characters end, and moves over a wide character in one step.
TEST_F(LineEditingTest, TheCursorStandsWhereTheShownCharactersEnd) {
  ASSERT_TRUE(startChat());
  EXPECT_EQ(pane_->cursorX(), 10);
  pane_->type("\xE4\xBD\xA0\xE5\xA5\xBD\xF0\x9F\x99\x82");
  expectPromptLine("\xE4\xBD\xA0\xE5\xA5\xBD\xF0\x9F\x99\x82");
  const struct {
    const char* keys;
    int column;
  } moves[] = {{"End", 16}, {"Left", 14}, {"Left", 12}, {"Home", 10}, {"Right", 12}};
  for (const auto& m : moves) {
    SCOPED_TRACE(m.keys);
    pane_->pressKey(m.keys);
    EXPECT_TRUE(pollUntil([&] { return pane_->cursorX() == m.column; }))
        << "column " << pane_->cursorX();
  }
}

TEST_F(LineEditingTest, UpAndDownWalkThisChatsEarlierLinesKeptInMemoryOnly) {
  ASSERT_TRUE(startChat());
  pane_->type("satu");
  sendAndWait(1);
  pane_->type("  dua  ");
  sendAndWait(2);
  pane_->type("tiga");
  const struct {
    const char* keys;
    std::string line;
  } walk[] = {
      {"Up", "dua"},       {"Up", "satu"},   {"Up", "satu"},  // no older line
      {"Down", "dua"},     {"Down", "tiga"},                  // back to the line being typed
      {"C-p C-p", "satu"},
  };
  for (const auto& w : walk) {
    SCOPED_TRACE(w.keys);
    pane_->pressKey(w.keys);
    expectPromptLine(w.line);
  }
  sendAndWait(3);
  EXPECT_EQ(sentLine(2), "satu");
  pane_->typeLine("exit");
  EXPECT_EQ(waitForExitStatus(), "0");

  // Nothing of it was kept: the settings file is the only file in HOME, and a new chat's Up
  // brings nothing back.
  EXPECT_EQ(shell("cd " + shellQuote(home_.path()) + " && find . -type f").out,
            "./.ruvo/config.json\n");
  ASSERT_TRUE(startChat());
  pane_->pressKey("Up");
  pane_->type("baru");
  expectPromptLine("baru");
  sendAndWait(4);
  EXPECT_EQ(sentLine(3), "baru");
}

// The limit counts bytes: 65,535 before the line end are sent, one more ends the chat silently,
// whether the line outgrows it while it is typed or has more bytes than characters.
TEST_F(LineEditingTest, ALineAtTheByteLimitIsSentAndALongerOneEndsTheChat) {
  std::string wide;
  for (int i = 0; i < 21845; ++i) wide += "\xE4\xBD\xA0";  // 3 bytes each: 65,535
  const struct {
    const char* name;
    std::string atLimit;
    std::string oneMore;
  } cases[] = {
      {"one byte a character", std::string(65535, 'x'), "y"},
      {"three bytes a character", wide, "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = service_.requestCount();
    ASSERT_TRUE(startChat());
    pane_->paste(c.atLimit);
    sendAndWait(before + 1);
    EXPECT_EQ(sentLine(before), c.atLimit);

    pane_->paste(c.atLimit + c.oneMore);
    pane_->pressKey("Enter");
    EXPECT_EQ(waitForExitStatus(), "0");
    EXPECT_EQ(service_.requestCount(), before + 1);
    // Nothing was printed after the line.
    const Screen screen = pane_->screen();
    EXPECT_TRUE(!screen.empty() && screen.back().ends_with(c.oneMore)) << screenText(screen);
  }
}

TEST_F(LineEditingTest, CtrlDOnAnEmptyLineEndsTheChatSilently) {
  ASSERT_TRUE(startChat());
  pane_->type("abc");
  pane_->pressKey("C-a C-d");
  expectPromptLine("bc");
  pane_->pressKey("C-e BSpace BSpace");
  expectPromptLine("");
  pane_->pressKey("C-d");
  EXPECT_EQ(waitForExitStatus(), "0");
  const Screen screen = pane_->screen();
  EXPECT_EQ(withoutTrailingBlanks(screen), withoutTrailingBlanks(joined(opening(), {kPrompt})))
      << screenText(screen);
  EXPECT_EQ(service_.requestCount(), 0u);
  EXPECT_EQ(settingsAfter(), settingsBefore());
}

// The terminal is in the editor's raw mode while a line is edited: the interrupt puts it back
// before the process ends by the signal's default action.
TEST_F(LineEditingTest, TheInterruptRestoresTheTerminalAndEndsWithItsStatus) {
  ASSERT_TRUE(startChat());
  pane_->type("halo");
  pane_->pressKey("Left");
  pane_->type("X");
  expectPromptLine("halXo");
  pane_->pressKey("C-c");
  // 130: ended by SIGINT.
  EXPECT_EQ(waitForExitStatus(), "130") << screenText(pane_->screen());
  EXPECT_FALSE(settingsBefore().empty());
  EXPECT_EQ(settingsAfter(), settingsBefore());
  const Screen screen = pane_->screen();
  EXPECT_EQ(withoutTrailingBlanks(screen),
            withoutTrailingBlanks(joined(opening(), {kPrompt + "halXo"})))
      << screenText(screen);
  EXPECT_EQ(service_.requestCount(), 0u);
}

// Ctrl-Z stops the chat with the terminal as the shell had it, and after `fg` the editor has it
// again: a second Ctrl-Z leaves the shell a cooked terminal too. The pane runs
// an interactive shell with job control (dash: no line editor of its own, so the terminal's
// settings it notes are the ones ruvo left).
TEST_F(LineEditingTest, EveryCtrlZHandsTheShellItsTerminalBackAndFgResumesTheLine) {
  const std::string shellPrompt = "shell> ";
  pane_ =
      std::make_unique<TmuxPane>(bareEnvironment() + " PS1=" + shellQuote(shellPrompt) + " sh -i");
  ASSERT_TRUE(pane_->started());
  Screen screen;
  const auto lastLineIs = [&](const std::string& line) {
    return pane_->waitForScreen(
        [&](const Screen& s) { return !s.empty() && withoutTrailingBlanks(s.back()) == line; },
        screen);
  };
  const auto noteSettings = [&](const std::string& file) {
    pane_->typeLine("stty -g >" + shellQuote(scratch_.path() + "/" + file));
    std::string noted;
    pollUntil([&] { return !(noted = scratch_.read(file)).empty(); });
    return noted;
  };
  ASSERT_TRUE(lastLineIs(withoutTrailingBlanks(shellPrompt))) << screenText(screen);
  const std::string cooked = noteSettings("cooked");
  ASSERT_FALSE(cooked.empty());

  pane_->typeLine(shellQuote(ruvoBinary()) + " chat");
  ASSERT_TRUE(lastLineIs(withoutTrailingBlanks(kPrompt))) << screenText(screen);
  for (const char* round : {"first stop", "second stop"}) {
    SCOPED_TRACE(round);
    pane_->type("halo");
    expectPromptLine("halo");
    pane_->pressKey("C-z");
    ASSERT_TRUE(lastLineIs(withoutTrailingBlanks(shellPrompt))) << screenText(screen);
    ASSERT_EQ(noteSettings(std::string("stopped-") + round), cooked);
    pane_->typeLine("fg");
    // Resumed, the editor draws its prompt and the line again, and takes keys where it left off.
    expectPromptLine("halo");
    pane_->pressKey("C-u");
    expectPromptLine("");
  }
  pane_->typeLine("exit");
  ASSERT_TRUE(lastLineIs(withoutTrailingBlanks(shellPrompt))) << screenText(screen);
  EXPECT_EQ(noteSettings("after"), cooked);
  EXPECT_EQ(service_.requestCount(), 0u);
}

// With standard output going elsewhere, the line is read as the terminal itself hands it over:
// the arrow key's bytes are part of it.
TEST_F(LineEditingTest, WithOutputToAPipeTheLineIsReadAsBefore) {
  ASSERT_TRUE(startChat("\"$0\" chat | cat"));
  pane_->type("halo");
  pane_->pressKey("Left");
  pane_->type("X");
  pane_->pressKey("Enter");
  ASSERT_TRUE(service_.waitForRequests(1, 10s));
  EXPECT_EQ(sentLine(0), "halo\\u001b[DX");
}

// ruvo.exe has no editor of its own: the console edits the line and hands it over whole. Under
// wine that console is wine's, drawn in a Unix terminal, with fewer keys than Windows' own (no
// Home or End from tmux) and its own rendering (U+1F4AC shows as two U+FFFD); what matters is that
// the line the service receives is the one on the screen.
class ConsoleLineEditingTest : public LineEditingTest {
 protected:
  void SetUp() override {
    if (!targetIsWindows()) GTEST_SKIP() << "for ruvo.exe under wine; POSIX has LineEditingTest";
    if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed, so there is no terminal";
    useService("k", "ruvo-layar");
    service_.setHandler([](const RecordedRequest&) {
      return Reply::stream({contentEvent("\"ok\""), "data: [DONE]\n\n"});
    });
  }

  /// Starts the chat and takes its prompt as the console draws it.
  bool startConsoleChat() {
    if (!startPane("\"$0\" chat")) return false;
    Screen screen;
    const bool prompted = pane_->waitForScreen(
        [](const Screen& s) {
          return !s.empty() && withoutTrailingBlanks(s.back()).ends_with(" Kamu >");
        },
        screen);
    EXPECT_TRUE(prompted) << screenText(screen);
    if (prompted) shownPrompt_ = withoutTrailingBlanks(screen.back()) + " ";
    return prompted;
  }
};

TEST_F(ConsoleLineEditingTest, TheServiceGetsTheLineAsTheConsoleShowsIt) {
  const Edit cases[] = {
      {"Left, then a letter", {text("halo"), keys("Left Left"), text("X")}, "haXlo"},
      {"Backspace", {text("abcd"), keys("Left BSpace")}, "abd"},
      {"Ctrl-Left and Delete", {text("halo dunia"), keys("C-Left DC")}, "halo unia"},
      {"Up brings back the line before", {keys("Up"), text("!")}, "halo unia!"},
  };
  ASSERT_TRUE(startConsoleChat());
  expectEachEdit(cases);
}

}  // namespace
}  // namespace ruvo::test
