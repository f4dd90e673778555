#include "tmux_pane.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace ruvo::test {

using namespace std::chrono_literals;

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

bool pollUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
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

TmuxPane::TmuxPane(const std::string& command) {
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

TmuxPane::~TmuxPane() {
  shell(tmux("kill-server") + " >/dev/null 2>&1");
  // The server leaves its socket file behind.
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
}

Screen TmuxPane::screen() const {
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

void TmuxPane::typeLine(const std::string& text) const {
  type(text);
  pressKey("Enter");
}

void TmuxPane::type(const std::string& text) const {
  shell(tmux("send-keys -t t -l " + shellQuote(text)) + " >/dev/null 2>&1");
}

void TmuxPane::pressKey(const std::string& keys) const {
  shell(tmux("send-keys -t t " + keys) + " >/dev/null 2>&1");
}

void TmuxPane::paste(const std::string& text) const {
  // Through a file: a tmux command line has a length limit that a long line would pass.
  char path[] = "/tmp/ruvo-paste-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return;
  ::close(fd);
  std::ofstream(path, std::ios::binary) << text;
  shell(tmux("load-buffer -b paste " + shellQuote(path)) + " >/dev/null 2>&1");
  shell(tmux("paste-buffer -d -b paste -t t") + " >/dev/null 2>&1");
  ::unlink(path);
}

std::string TmuxPane::format(const std::string& fmt) const {
  std::string out = shell(tmux("display-message -p -t t " + shellQuote(fmt)) + " 2>/dev/null").out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

int TmuxPane::cursorX() const { return std::atoi(format("#{cursor_x}").c_str()); }
int TmuxPane::cursorY() const { return std::atoi(format("#{cursor_y}").c_str()); }

bool TmuxPane::waitForScreen(const std::function<bool(const Screen&)>& done, Screen& last) const {
  return pollUntil([&] {
    last = screen();
    return done(last);
  });
}

// TMUX is dropped so a test run from inside tmux still talks to its private server only; -u
// because the screen holds UTF-8 whatever the locale of the test run.
std::string TmuxPane::tmux(const std::string& args) const {
  return "env -u TMUX tmux -u -L " + socket_ + " -f /dev/null " + args;
}

}  // namespace ruvo::test
