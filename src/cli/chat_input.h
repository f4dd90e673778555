#pragma once
// Where the chat's lines come from, decided once per chat: a person at a terminal (standard input
// and output both terminals) gets a line editor with this chat's earlier lines; anything else
// (a pipe, a file, a terminal without an editor) is read as plain lines, byte for byte.

#include <memory>
#include <string>
#include <string_view>

#include "base/input_lines.h"
#include "edit/line_editor.h"

namespace ruvo::cli {

class ChatInput {
 public:
  ChatInput();

  /// Shows `prompt` and takes the next line, without its line end. False when there is none: the
  /// end of input, a read failure, or a line longer than the limit (lines::kLineLimit); after
  /// that there are no more lines.
  bool next(std::string_view prompt, std::string& line);

  /// A line that was sent: Up brings it back, where there is an editor.
  void remember(std::string_view line);

 private:
  std::unique_ptr<edit::LineEditor> editor_;
  lines::InputLines plain_;
};

}  // namespace ruvo::cli
