#pragma once
// One exchange with the chat-completions endpoint: post the conversation, print each piece of the
// streamed answer the moment it arrives, return the whole answer. Every failure is printed here as
// one line and gives the empty text.

#include <string>
#include <vector>

#include "client/chat_request.h"
#include "config/config.h"

namespace ruvo::client {

/// Whether the caller wants the answer back (the chat keeps it in its history) or only printed (the
/// one-shot prompt): then it is never gathered, however long it grows.
enum class AnswerUse { kReturn, kPrintOnly };

/// Posts `history` to cfg.BaseURL + "/chat/completions" and streams the answer to the console.
/// Returns the answer text; the empty text after any failure (which it has printed). An answer that
/// broke off (the transfer failed, the time limit ran out, a line over the limit, memory ran out),
/// that the service ended with its own error, or whose body ended with neither the end marker nor
/// a finish reason, ends with a failure line in place of its line end and still returns what came.
/// Running out of memory ends the exchange like a failed read: no exception leaves.
std::string streamChat(const config::Config& cfg, const std::vector<ChatMessage>& history,
                       AnswerUse use = AnswerUse::kReturn);

}  // namespace ruvo::client
