#pragma once
// One exchange with the chat-completions endpoint: post the conversation, print each piece of the
// streamed answer the moment it arrives, return the whole answer. Every failure is printed here as
// one line and gives the empty text.

#include <string>
#include <vector>

#include "config/config.h"
#include "http/http.h"

namespace ruvo {

struct ChatMessage {
  std::string Role;  ///< "user" or "assistant"
  std::string Content;
};

/// The request body: {"messages":[{"content":..,"role":..},..],"model":..,"stream":true}, compact.
std::string encodeChatRequest(const std::string& model, const std::vector<ChatMessage>& history);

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
