#pragma once
// A real terminal for tests: a private tmux server with one pane running a command, keys typed
// into it and the screen read back the way a person sees it.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo::test {

using Screen = std::vector<std::string>;

/// `text` in single quotes for sh.
std::string shellQuote(std::string_view text);

struct ShellResult {
  int status = -1;
  std::string out;
};
/// Runs `command` with sh and collects its standard output.
ShellResult shell(const std::string& command);

/// Checks `done` every 50 ms until it holds, for up to 10 s. True when it held.
bool pollUntil(const std::function<bool()>& done);

bool tmuxInstalled();

/// The screen's lines, each between "|" and a line end, for a failure message.
std::string screenText(const Screen& screen);

bool contains(const Screen& screen, std::string_view text);

/// A private tmux server (its own socket, no configuration file) with one 120x40 pane running
/// `command`. The pane stays readable after the command ends. The server is gone after destruction.
class TmuxPane {
 public:
  explicit TmuxPane(const std::string& command);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }

  /// The visible lines as written (trailing spaces that were printed are kept), without the empty
  /// lines below the last written one.
  Screen screen() const;

  /// Types `text` and then Enter.
  void typeLine(const std::string& text) const;

  /// Types `text`, as keys one after another.
  void type(const std::string& text) const;

  /// Presses keys, named as tmux names them and separated by blanks ("C-c", "Left Left").
  void pressKey(const std::string& keys) const;

  /// Hands `text` to the pane at once, as a terminal hands over a paste (but with no paste
  /// brackets): for text too long to type key by key.
  void paste(const std::string& text) const;

  /// A tmux format expanded for the pane, e.g. "#{pane_dead}".
  std::string format(const std::string& fmt) const;

  /// The cursor's column and line on the screen, counted from 0.
  int cursorX() const;
  int cursorY() const;

  /// Polls the screen until `done` holds for it. The last screen read is kept in `last` either
  /// way, for the test to check and to show.
  bool waitForScreen(const std::function<bool(const Screen&)>& done, Screen& last) const;

  /// Whether the command in the pane has ended (its terminal is closed).
  bool dead() const { return format("#{pane_dead}") == "1"; }

 private:
  std::string tmux(const std::string& args) const;

  std::string socket_;
  std::string socketPath_;
  bool started_ = false;
};

}  // namespace ruvo::test
