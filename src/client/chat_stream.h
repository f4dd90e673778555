#pragma once
// One exchange with the chat-completions endpoint: post the conversation, print each piece of the
// streamed answer the moment it arrives, return the whole answer. Every failure is printed here as
// one line and gives the empty text.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/lines.h"
#include "config/config.h"
#include "http/http.h"

namespace ruvo {

struct ChatMessage {
  std::string Role;  ///< "user" or "assistant"
  std::string Content;
};

/// The request body: {"messages":[{"content":..,"role":..},..],"model":..,"stream":true}, compact.
std::string encodeChatRequest(const std::string& model, const std::vector<ChatMessage>& history);

/// Reads the body of a successful reply: lines of server-sent events, each "data: " line decoded
/// on its own and the first choice's delta content handed to `onPiece`. Stops at "data: [DONE]"
/// and at a line too long for the line limit. Pure: fed with byte pieces as they arrive.
class AnswerStream {
 public:
  using PieceFn = std::function<void(std::string_view piece)>;
  /// With `keepText` false the pieces are only handed on, and text() stays empty.
  explicit AnswerStream(PieceFn onPiece, bool keepText = true)
      : onPiece_(std::move(onPiece)), keepText_(keepText) {}

  /// Handles every complete line in `bytes`. False once reading must stop.
  bool feed(std::string_view bytes);
  /// The body ended (or its reading failed): the unfinished last line is handled too.
  void finish();
  bool stopped() const { return stopped_; }
  /// Every piece handed on, in order, with nothing between them (when kept).
  const std::string& text() const { return text_; }

 private:
  void handleLine(std::string_view line);

  PieceFn onPiece_;
  LineSplitter lines_;
  std::string line_;
  std::string text_;
  bool keepText_;
  bool stopped_ = false;
};

/// The request streamChat() hands to the HTTP layer: POST cfg.BaseURL + "/chat/completions" with
/// the encoded history, under the 120-second limit.
http::Request chatRequest(const Config& cfg, const std::vector<ChatMessage>& history);

/// Whether the caller wants the answer back (the chat keeps it in its history) or only printed (the
/// one-shot prompt): then it is never gathered, however long it grows.
enum class AnswerUse { kReturn, kPrintOnly };

/// Posts `history` to cfg.BaseURL + "/chat/completions" and streams the answer to the console.
/// Returns the answer text; the empty text after any failure (which it has printed). Running out
/// of memory ends the exchange like a failed read: no exception leaves.
std::string streamChat(const Config& cfg, const std::vector<ChatMessage>& history,
                       AnswerUse use = AnswerUse::kReturn);

}  // namespace ruvo
