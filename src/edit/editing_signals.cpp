#include "edit/editing_signals.h"

#include <termios.h>

#include <cerrno>
#include <csignal>

namespace ruvo::edit {
namespace {

// The handlers' state: a handler sees nothing but globals.
int terminal = -1;  // -1 when its settings could not be read: then they are never written
termios cooked{};   // as the terminal was before the editor took it
termios raw{};      // as the editor had it when the process was stopped
volatile std::sig_atomic_t rawKnown = 0;
volatile std::sig_atomic_t stopped = 0;
volatile std::sig_atomic_t resumed = 0;
volatile std::sig_atomic_t resized = 0;

struct Saved {
  int signal;
  struct sigaction action;
  bool replaced;
};
Saved saved[] = {{SIGINT, {}, false},  {SIGQUIT, {}, false}, {SIGTERM, {}, false},
                 {SIGHUP, {}, false},  {SIGTSTP, {}, false}, {SIGCONT, {}, false},
                 {SIGWINCH, {}, false}};

void setAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the editor's read returns, and it redraws
  ::sigaction(signal, &action, nullptr);
}

// The signal stays blocked while its handler runs, so the default action raised here comes the
// moment the handler returns.
void handBack(int signal) {
  setAction(signal, SIG_DFL);
  ::raise(signal);
}

void onEnding(int signal) {
  const int error = errno;
  if (terminal >= 0) ::tcsetattr(terminal, TCSANOW, &cooked);
  handBack(signal);
  errno = error;
}

void onStop(int signal) {
  const int error = errno;
  rawKnown = terminal >= 0 && ::tcgetattr(terminal, &raw) == 0;
  if (rawKnown != 0) ::tcsetattr(terminal, TCSANOW, &cooked);
  stopped = 1;
  handBack(signal);
  errno = error;
}

void onContinue(int) {
  if (stopped == 0) return;  // continued from a stop that was not ours (SIGSTOP): nothing changed
  const int error = errno;
  stopped = 0;
  if (rawKnown != 0) ::tcsetattr(terminal, TCSANOW, &raw);
  setAction(SIGTSTP, onStop);
  resumed = 1;
  errno = error;
}

void onResize(int) { resized = 1; }

void (*handlerFor(int signal))(int) {
  switch (signal) {
    case SIGTSTP:
      return onStop;
    case SIGCONT:
      return onContinue;
    case SIGWINCH:
      return onResize;
    default:
      return onEnding;
  }
}

}  // namespace

EditingSignals::EditingSignals(int fd) {
  terminal = ::tcgetattr(fd, &cooked) == 0 ? fd : -1;
  stopped = 0;
  resumed = 0;
  resized = 0;
  for (Saved& s : saved) {
    s.replaced = ::sigaction(s.signal, nullptr, &s.action) == 0 && s.action.sa_handler == SIG_DFL &&
                 (s.action.sa_flags & SA_SIGINFO) == 0;
    if (s.replaced) setAction(s.signal, handlerFor(s.signal));
  }
}

EditingSignals::~EditingSignals() {
  for (const Saved& s : saved) {
    if (s.replaced) ::sigaction(s.signal, &s.action, nullptr);
  }
}

EditingSignals::Events EditingSignals::take() {
  Events events{resumed != 0, resized != 0};
  resumed = 0;
  resized = 0;
  return events;
}

}  // namespace ruvo::edit
