#include "cli/dispatch.h"

#include <array>

#include "base/console.h"
#include "cli/chat.h"
#include "cli/settings.h"
#include "client/chat_stream.h"
#include "client/token_status.h"

namespace ruvo::cli {
namespace {

constexpr std::string_view kUsage =
    "\xF0\x9F\x9A\x80 Ruvo AI Agent CLI - V2.1\n"
    "Penggunaan:\n"
    "  ruvo \"pertanyaan kamu\"     Eksekusi prompt kilat satu baris\n"
    "  ruvo chat                  Masuk ke sesi percakapan interaktif\n"
    "  ruvo token                 Cek sisa saldo token & kuota Agent AI\n"
    "  ruvo balance               Cek status token akun kamu\n"
    "  ruvo model <model-name>    Ganti model default (contoh: ruvo, ruvo-pro-reasoning)\n"
    "  ruvo login <api-key>       Set API key Ruvo AI kamu\n"
    "  ruvo config                Lihat konfigurasi aktif saat ini\n";

// Anything that is not a command word is a question: all arguments joined with single spaces.
void runOneShot(const Config& cfg, const Args& args) {
  std::string prompt;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) prompt += ' ';
    prompt += args[i];
  }
  streamChat(cfg, {ChatMessage{"user", std::move(prompt)}}, AnswerUse::kPrintOnly);
}

void runTokenStatus(const Config& cfg, const Args&) { checkTokenBalance(cfg); }

constexpr std::array kCommands = {
    Command{"chat", runChat},         Command{"login", runLogin},
    Command{"model", runModel},       Command{"config", runConfig},
    Command{"token", runTokenStatus}, Command{"balance", runTokenStatus},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

std::string usageText() { return std::string(kUsage); }

int run(int argc, const char* const* argv) {
  const Config cfg = loadConfig();
  Args args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    // One write for all nine lines, so the text never interleaves with other output.
    console::print(kUsage);
    return 0;
  }
  for (const Command& command : kCommands) {
    if (args[0] == command.word) {
      command.run(cfg, args);
      return 0;
    }
  }
  runOneShot(cfg, args);
  return 0;
}

}  // namespace ruvo::cli
