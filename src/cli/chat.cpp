/*
 * Runs a chat as one loop over a message list that lives as long as the loop: an accepted line
 * joins it as a user message, the list is streamed to the service, and a reply that has text joins
 * it before the next prompt.
 */
#include "cli/chat.h"

#include <array>
#include <new>
#include <vector>

#include "base/console.h"
#include "base/text.h"
#include "cli/chat_input.h"
#include "client/chat_stream.h"

namespace ruvo::cli {
namespace {

constexpr std::array<std::string_view, 3> kExitWords = {"exit", "keluar", "quit"};

// The whole trimmed line must match byte for byte, so "Exit" or "exit now" is sent as a turn.
bool isExitWord(std::string_view input) {
  for (std::string_view word : kExitWords) {
    if (input == word) return true;
  }
  return false;
}

void converse(const config::Config& cfg) {
  ChatInput input;
  std::vector<client::ChatMessage> history;
  std::string line;
  for (;;) {
    if (!input.next("\n\xF0\x9F\x92\xAC Kamu > ", line)) return;
    const std::string_view trimmed = text::trimWhiteSpace(line);
    if (trimmed.empty()) continue;
    if (isExitWord(trimmed)) {
      console::printLine("Sampai jumpa!");
      return;
    }
    input.remember(trimmed);
    history.push_back(client::ChatMessage{"user", std::string(trimmed)});
    console::print("\n\xF0\x9F\xA4\x96 Ruvo > ");
    std::string reply = client::streamChat(cfg, history);
    // An empty reply adds no assistant message; the user's message stays and goes along with the
    // next turn.
    if (!reply.empty()) history.push_back(client::ChatMessage{"assistant", std::move(reply)});
  }
}

}  // namespace

void runChat(const config::LoadedConfig& settings, const Args&) {
  const config::Config& cfg = settings.values;
  console::printLine(
      "\xE2\x9C\xA8 Memulai sesi interaktif Ruvo AI (Ketik 'exit' atau 'keluar' untuk selesai)");
  console::printf("\xE2\x9A\xA1 Model: %s | Server: %s\n\n", {cfg.Model, cfg.BaseURL});
  try {
    converse(cfg);
  } catch (const std::bad_alloc&) {
    // The history outgrew memory: the chat ends as it does when the input fails.
  }
}

}  // namespace ruvo::cli
