/*
 * Picks the source of chat lines once, at construction; later calls only test whether `editor_` is
 * set.
 */
#include "cli/chat_input.h"

#include "base/console.h"
#include "platform/platform.h"

namespace ruvo::cli {

ChatInput::ChatInput() : plain_(platform::readStdin) {
  if (platform::stdinIsTerminal() && platform::stdoutIsTerminal()) {
    editor_ = edit::openLineEditor(lines::kLineLimit);
  }
}

bool ChatInput::next(std::string_view prompt, std::string& line) {
  if (editor_) return editor_->next(prompt, line);
  console::print(prompt);
  return plain_.next(line);
}

void ChatInput::remember(std::string_view line) {
  // Without an editor the line is dropped, as nothing could recall it.
  if (editor_) editor_->remember(line);
}

}  // namespace ruvo::cli
