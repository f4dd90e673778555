#pragma once
// A line editor for a person at a terminal: the line can be changed anywhere before it is sent,
// and Up and Down bring back earlier lines of the same run, kept in memory only. Built on libedit
// on POSIX systems; a Windows console edits its lines itself and needs none.

#include <memory>
#include <string>
#include <string_view>

namespace ruvo::edit {

class LineEditor {
 public:
  virtual ~LineEditor() = default;

  /// Shows `prompt` and lets the person edit one line. What comes before the prompt's last line
  /// feed is printed as it is; the rest is the editor's own, redrawn with the line as it changes.
  /// The line is handed on as UTF-8 without its line end. False at the end of input (Ctrl-D on an
  /// empty line, a terminal that closed), after a read failure, and for a line of more than
  /// `limit` - 1 bytes, which is never handed on; the terminal is as it was before, either way.
  virtual bool next(std::string_view prompt, std::string& line) = 0;

  /// Offers `line` to Up and Down from the next line on.
  virtual void remember(std::string_view line) = 0;
};

/// An editor on standard input and output, which the caller has found to be a terminal. nullptr
/// where there is none: on Windows, where libedit cannot be loaded, on a terminal that cannot
/// draw one (TERM unset or "dumb"), or where no UTF-8 locale exists to measure characters by.
/// `limit` counts the bytes of a line with its line end, as lines::InputLines does.
std::unique_ptr<LineEditor> openLineEditor(std::size_t limit);

}  // namespace ruvo::edit
