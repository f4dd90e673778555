/*
 * Builds the POST for a chat turn: the history and model are written straight into a JSON string,
 * which becomes the request's body.
 */
#include "client/chat_request.h"

#include <chrono>

#include "base/json_write.h"

namespace ruvo::client {
namespace {

constexpr std::chrono::seconds kTimeLimit{120};

}  // namespace

std::string encodeChatRequest(const std::string& model, const std::vector<ChatMessage>& history) {
  // The fixed text takes 40 bytes and each message at most 25 around its texts, so 64 and 32 leave
  // room. Escapes can exceed the estimate ('<' becomes six bytes); the string then grows.
  std::size_t estimate = 64 + model.size();
  for (const ChatMessage& m : history) estimate += m.Content.size() + m.Role.size() + 32;
  std::string body;
  body.reserve(estimate);  // one allocation in the common case, however long the history
  body += "{\"messages\":[";
  for (std::size_t i = 0; i < history.size(); ++i) {
    if (i > 0) body += ',';
    body += "{\"content\":";
    json::appendString(body, history[i].Content);
    body += ",\"role\":";
    json::appendString(body, history[i].Role);
    body += '}';
  }
  body += "],\"model\":";
  json::appendString(body, model);
  body += ",\"stream\":true}";
  return body;
}

http::Request chatRequest(const config::Config& cfg, const std::vector<ChatMessage>& history) {
  http::Request request;
  request.method = "POST";
  request.url = cfg.BaseURL + "/chat/completions";
  request.headers.emplace_back("Content-Type", "application/json");
  // Without a key the header is left out, not sent with an empty token.
  if (!cfg.APIKey.empty()) request.headers.emplace_back("Authorization", "Bearer " + cfg.APIKey);
  request.body = encodeChatRequest(cfg.Model, history);
  request.timeout = kTimeLimit;
  return request;
}

}  // namespace ruvo::client
