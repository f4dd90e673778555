// The interactive chat on a real terminal: tmux runs `ruvo chat` in a pane, keys are typed into it
// and the screen is read back the way a user sees it. Pipes hide what matters here (a prompt that
// sits in a buffer, pieces held back until the stream ends, escapes that a terminal would obey).

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"

namespace ruvo::test {
namespace {

using namespace std::chrono_literals;
using Screen = std::vector<std::string>;

constexpr std::chrono::milliseconds kWaitLimit = 10s;
constexpr std::chrono::milliseconds kPollEvery = 50ms;

const std::string kPrompt = "\xF0\x9F\x92\xAC Kamu > ";
const std::string kPrefix = "\xF0\x9F\xA4\x96 Ruvo > ";
const std::string kReplacement = "\xEF\xBF\xBD";

std::string shellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

struct ShellResult {
  int status = -1;
  std::string out;
};

ShellResult shell(const std::string& command) {
  ShellResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

/// Checks `done` every kPollEvery until it holds, for up to kWaitLimit. True when it held.
bool pollUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollEvery);
  }
}

// The refusing proxy of every test run (offMachineRefused()), for a command line under env -i.
std::string refusedOnCommandLine() {
  std::string words;
  for (const std::string& variable : offMachineRefused()) words += " " + variable;
  return words;
}

bool tmuxInstalled() { return shell("command -v tmux >/dev/null 2>&1").status == 0; }

std::string screenText(const Screen& screen) {
  std::string out;
  for (const std::string& line : screen) out += "|" + line + "\n";
  return out;
}

bool contains(const Screen& screen, std::string_view text) {
  return std::any_of(screen.begin(), screen.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

/// A private tmux server (its own socket, no configuration file) with one 120x40 pane running
/// `command`. The pane stays readable after the command ends. The server is gone after destruction.
class TmuxPane {
 public:
  explicit TmuxPane(const std::string& command) {
    static std::atomic<int> count{0};
    socket_ = "ruvo-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    // The options are set in the same client call, before the command can have read any input.
    // The server's own stdio goes to /dev/null so that it never holds the pipe popen reads.
    const std::string session = "new-session -d -s t -x 120 -y 40 " + shellQuote(command) +
                                " \\; set-option -t t status off" +
                                " \\; set-option -t t remain-on-exit on" +
                                " \\; set-option -t t remain-on-exit-format ''";
    started_ = shell(tmux(session) + " >/dev/null 2>&1").status == 0;
    if (started_) socketPath_ = format("#{socket_path}");
  }
  ~TmuxPane() {
    shell(tmux("kill-server") + " >/dev/null 2>&1");
    // The server leaves its socket file behind.
    if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
  }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }

  /// The visible lines as written (trailing spaces that were printed are kept), without the empty
  /// lines below the last written one.
  Screen screen() const {
    const std::string text = shell(tmux("capture-pane -p -N -t t") + " 2>/dev/null").out;
    Screen lines;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  /// Types `text` and then Enter.
  void typeLine(const std::string& text) const {
    shell(tmux("send-keys -t t -l " + shellQuote(text)) + " >/dev/null 2>&1");
    shell(tmux("send-keys -t t Enter") + " >/dev/null 2>&1");
  }

  /// Presses one key, named as tmux names it ("C-c").
  void pressKey(const std::string& key) const {
    shell(tmux("send-keys -t t " + key) + " >/dev/null 2>&1");
  }

  /// A tmux format expanded for the pane, e.g. "#{pane_dead}".
  std::string format(const std::string& fmt) const {
    std::string out =
        shell(tmux("display-message -p -t t " + shellQuote(fmt)) + " 2>/dev/null").out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  /// Polls the screen until `done` holds for it. The last screen read is kept in `last` either
  /// way, for the test to check and to show.
  bool waitForScreen(const std::function<bool(const Screen&)>& done, Screen& last) const {
    return pollUntil([&] {
      last = screen();
      return done(last);
    });
  }

  /// Whether the command in the pane has ended (its terminal is closed).
  bool dead() const { return format("#{pane_dead}") == "1"; }

 private:
  // TMUX is dropped so a test run from inside tmux still talks to its private server only; -u
  // because the screen holds UTF-8 whatever the locale of the test run.
  std::string tmux(const std::string& args) const {
    return "env -u TMUX tmux -u -L " + socket_ + " -f /dev/null " + args;
  }

  std::string socket_;
  std::string socketPath_;
  bool started_ = false;
};

class TerminalTest : public E2eTest {
 protected:
  void SetUp() override {
    if (targetIsWindows()) {
      GTEST_SKIP() << "a Windows console under wine is not the console a Windows user has";
    }
    if (!tmuxInstalled()) {
      GTEST_SKIP() << "tmux is not installed, so there is no terminal to test in";
    }
    useService("k", "ruvo-layar");
  }

  /// Starts `ruvo chat` in a pane, with as bare an environment as a fresh login, and waits for the
  /// first prompt. False (with a failure recorded) when it never shows.
  bool startChat() {
    // tmux now and then leaves a pane's ended process unreaped, and #{pane_dead_status} then stays
    // empty for good; so a small shell notes ruvo's exit status in a file instead.
    // The shell catches the interrupt key only so that it outlives ruvo and can note its status;
    // a caught signal is reset on exec, so ruvo itself still gets the default action.
    const std::string script = "trap : INT; \"$0\" chat; echo $? >\"$1\"";
    pane_ = std::make_unique<TmuxPane>(
        "env -i HOME=" + shellQuote(home_.path()) + refusedOnCommandLine() +
        " PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=xterm-256color sh -c " + shellQuote(script) + " " +
        shellQuote(ruvoBinary()) + " " + shellQuote(scratch_.path() + "/" + kStatusFile));
    if (!pane_->started()) {
      ADD_FAILURE() << "tmux could not start a session";
      return false;
    }
    Screen screen;
    const bool prompted = pane_->waitForScreen(
        [](const Screen& s) { return !s.empty() && s.back() == kPrompt; }, screen);
    EXPECT_TRUE(prompted) << screenText(screen);
    return prompted;
  }

  /// Waits for ruvo to end. Its exit status, or "" when it is still running.
  std::string waitForExitStatus() const {
    std::string status;
    pollUntil([&] {
      status = scratch_.read(kStatusFile);
      return !status.empty() && pane_->dead();
    });
    if (!status.empty() && status.back() == '\n') status.pop_back();
    return status;
  }

  Screen opening() const {
    return {
        "\xE2\x9C\xA8 Memulai sesi interaktif Ruvo AI (Ketik 'exit' atau 'keluar' untuk selesai)",
        "\xE2\x9A\xA1 Model: ruvo-layar | Server: " + service_.baseUrl(), "", ""};
  }

  static Screen joined(Screen a, const Screen& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  static constexpr const char* kStatusFile = "exit-status";
  TempDir scratch_;
  std::unique_ptr<TmuxPane> pane_;
};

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
    TmuxPane pane("env -i HOME=" + shellQuote(home_.path()) + refusedOnCommandLine() +
                  " PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=xterm-256color " +
                  shellQuote(ruvoBinary()) + " token");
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
