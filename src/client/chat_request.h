#pragma once
// The request of a chat turn: the whole conversation, encoded for the chat-completions endpoint.

#include <string>
#include <vector>

#include "config/config.h"
#include "http/http.h"

namespace ruvo::client {

struct ChatMessage {
  std::string Role;  ///< "user" or "assistant"
  std::string Content;
};

/// The request body: {"messages":[{"content":..,"role":..},..],"model":..,"stream":true}, compact.
std::string encodeChatRequest(const std::string& model, const std::vector<ChatMessage>& history);

/// The request streamChat() hands to the HTTP layer: POST cfg.BaseURL + "/chat/completions" with
/// the encoded history, under the 120-second limit.
http::Request chatRequest(const config::Config& cfg, const std::vector<ChatMessage>& history);

}  // namespace ruvo::client
