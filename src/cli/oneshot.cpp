/*
 * Joins the arguments into a single user message and streams the answer without keeping its text,
 * as no later turn needs it.
 */
#include "cli/oneshot.h"

#include "client/chat_stream.h"

namespace ruvo::cli {

void runOneShot(const config::LoadedConfig& settings, const Args& args) {
  std::string prompt;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) prompt += ' ';
    prompt += args[i];
  }
  client::streamChat(settings.values, {client::ChatMessage{"user", std::move(prompt)}},
                     client::AnswerUse::kPrintOnly);
}

}  // namespace ruvo::cli
