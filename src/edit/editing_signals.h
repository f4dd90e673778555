#pragma once
// While the editor waits for a key the terminal is in raw mode: no echo, keys one by one. A signal
// that ends or stops the process must not leave it like that, so for that time a few signals get
// handlers. Each puts the terminal's settings back first and then hands the signal on to its
// default action, raised again in this process alone (libedit's own handlers send it to the whole
// process group, which would end a script that ran the chat when only the chat was meant).
// Between lines every signal has its ordinary action.

namespace ruvo::edit {

/// Only one may exist at a time: the handlers keep their state in the process.
class EditingSignals {
 public:
  /// Takes the settings of the terminal `fd` as they are now as those to put back, and installs
  /// the handlers: SIGINT, SIGQUIT, SIGTERM and SIGHUP end the process, SIGTSTP stops it (the
  /// terminal is in raw mode again when it continues), SIGWINCH is noted. A signal whose action is
  /// not the default one (ignored, say) keeps it. The handlers do not restart an interrupted read.
  explicit EditingSignals(int fd);
  /// Puts back the actions found.
  ~EditingSignals();
  EditingSignals(const EditingSignals&) = delete;
  EditingSignals& operator=(const EditingSignals&) = delete;

  struct Events {
    bool resumed = false;  ///< the process was stopped and has continued
    bool resized = false;  ///< the window changed its size
  };
  /// What happened since the last call. Either way the editor must redraw the line.
  Events take();
};

}  // namespace ruvo::edit
