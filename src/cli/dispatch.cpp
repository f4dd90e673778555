#include "cli/dispatch.h"

#include <algorithm>
#include <array>

#include "base/console.h"
#include "cli/command_table.h"
#include "cli/settings.h"

namespace ruvo::cli {
namespace {

constexpr auto kCommands = commandTable();

// The summaries line up in one column, at least two spaces after the longest synopsis.
constexpr std::size_t kSynopsisColumn = 22;
static_assert(std::ranges::all_of(kCommands, [](const Command& c) {
  return c.synopsis.size() + 2 <= kSynopsisColumn;
}));

constexpr std::string_view kTitle = "\xF0\x9F\x9A\x80 Ruvo AI Agent CLI - V" RUVO_VERSION "\n";
constexpr std::string_view kHeading = "Penggunaan:\n";
constexpr std::string_view kLineStart = "  ruvo ";

constexpr std::size_t usageSize() {
  std::size_t size = kTitle.size() + kHeading.size();
  for (const Command& c : kCommands)
    size += kLineStart.size() + kSynopsisColumn + c.summary.size() + 1;
  return size;
}

// The usage text, made from the table when the program is built: printing it costs one write.
constexpr auto kUsage = [] {
  std::array<char, usageSize()> text{};
  auto at = text.begin();
  const auto put = [&at](std::string_view part) { at = std::ranges::copy(part, at).out; };
  put(kTitle);
  put(kHeading);
  for (const Command& c : kCommands) {
    put(kLineStart);
    put(c.synopsis);
    at = std::fill_n(at, kSynopsisColumn - c.synopsis.size(), ' ');
    put(c.summary);
    put("\n");
  }
  return text;
}();

// Anything that is not a command word is a question: the row without a word.
const Command& commandFor(std::string_view word) {
  const auto named = std::ranges::find_if(
      kCommands, [word](const Command& c) { return !c.word.empty() && c.word == word; });
  if (named != kCommands.end()) return *named;
  return *std::ranges::find(kCommands, std::string_view{}, &Command::word);
}

// The usage text: a title with the version, then one line for each row of the command table.
std::string_view usageText() { return {kUsage.data(), kUsage.size()}; }

}  // namespace

int run(int argc, const char* const* argv) {
  const config::LoadedConfig settings = config::loadConfig();
  Args args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    // One write for the whole text, so it never interleaves with other output.
    console::print(usageText());
    return 0;
  }
  const Command& command = commandFor(args[0]);
  if (command.sends && !settings.usable()) {
    sayUnusable(settings);
    return 0;
  }
  command.run(settings, args);
  return 0;
}

}  // namespace ruvo::cli
