#pragma once
// The end-to-end fixture for `ruvo chat` on a real terminal: a tmux pane runs the chat against the
// fake service, with as bare an environment as a fresh login.

#include <memory>
#include <string>

#include "e2e_fixture.h"
#include "tmux_pane.h"

namespace ruvo::test {

class TerminalChatTest : public E2eTest {
 protected:
  static inline const std::string kPrompt = "\xF0\x9F\x92\xAC Kamu > ";
  static inline const std::string kPrefix = "\xF0\x9F\xA4\x96 Ruvo > ";

  void SetUp() override {
    if (targetIsWindows()) {
      GTEST_SKIP() << "a Windows console under wine is not the console a Windows user has";
    }
    if (!tmuxInstalled()) {
      GTEST_SKIP() << "tmux is not installed, so there is no terminal to test in";
    }
    useService("k", "ruvo-layar");
  }

  /// The environment of a fresh login, for a command line in a pane.
  std::string bareEnvironment() const {
    std::string words = "env -i HOME=" + shellQuote(home_.path());
    // The refusing proxy of every test run (offMachineRefused()), named again under env -i.
    for (const std::string& variable : offMachineRefused()) words += " " + variable;
    return words + " PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=xterm-256color";
  }

  /// Starts the chat in a pane and waits for the first prompt. `chat` is the shell command that
  /// runs it, "$0" standing for the binary. False (with a failure recorded) when no prompt shows.
  bool startChat(const std::string& chat = "\"$0\" chat") {
    if (!startPane(chat)) return false;
    Screen screen;
    const bool prompted = pane_->waitForScreen(
        [](const Screen& s) { return !s.empty() && s.back() == kPrompt; }, screen);
    EXPECT_TRUE(prompted) << screenText(screen);
    return prompted;
  }

  /// Starts the chat in a pane, as startChat() does, without waiting for anything.
  bool startPane(const std::string& chat) {
    // tmux now and then leaves a pane's ended process unreaped, and #{pane_dead_status} then stays
    // empty for good; so a small shell notes ruvo's exit status in a file instead, and the
    // terminal's settings before and after it.
    // The shell catches the interrupt key only so that it outlives ruvo and can note its status;
    // a caught signal is reset on exec, so ruvo itself still gets the default action.
    const std::string script =
        "stty -g >\"$1.before\"; trap : INT; " + chat + "; echo $? >\"$1\"; stty -g >\"$1.after\"";
    pane_ = std::make_unique<TmuxPane>(bareEnvironment() + " sh -c " + shellQuote(script) + " " +
                                       shellQuote(ruvoBinary()) + " " +
                                       shellQuote(scratch_.path() + "/" + kStatusFile));
    if (!pane_->started()) ADD_FAILURE() << "tmux could not start a session";
    return pane_->started();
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

  /// The terminal's settings (`stty -g`) before the chat started and after it ended.
  std::string settingsBefore() const { return scratch_.read(std::string(kStatusFile) + ".before"); }
  std::string settingsAfter() const { return scratch_.read(std::string(kStatusFile) + ".after"); }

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

}  // namespace ruvo::test
