#pragma once
// One exchange with the chat-completions endpoint: post the conversation, print each piece of the
// streamed answer the moment it arrives, return the whole answer. Every failure is printed here as
// one line and gives the empty text.

#include <string>
#include <vector>

#include "config/config.h"

namespace ruvo {

struct ChatMessage {
  std::string Role;  ///< "user" or "assistant"
  std::string Content;
};

/// The request body: {"messages":[{"content":..,"role":..},..],"model":..,"stream":true}, compact.
std::string encodeChatRequest(const std::string& model, const std::vector<ChatMessage>& history);

/// Posts `history` to cfg.BaseURL + "/chat/completions" and streams the answer to the console.
/// Returns the answer text; the empty text after any failure (which it has printed).
std::string streamChat(const Config& cfg, const std::vector<ChatMessage>& history);

}  // namespace ruvo
