// Writes the shell completions (bash, zsh, fish, PowerShell) and the manual page's synopsis and
// command list from the command table, so that no copy of it is kept by hand. Run by the build on
// the build host, also in a cross build (it reads the table's text, never runs a command):
//
//   command_docs packaging/ruvo.1 build/packaging
//
// writes build/packaging/ruvo.1 (the template with @SYNOPSIS@ and @COMMANDS@ filled in; its
// @VERSION@ and @HOST@ are scripts/package's) and build/packaging/completions/{ruvo.bash, _ruvo,
// ruvo.fish, ruvo.ps1}.

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_table.h"

namespace {

// The table's text, taken from it while this program is compiled: the rows' functions stay
// behind, so nothing of the program itself is linked in.
struct Command {
  std::string_view word;
  std::string_view summary;
  std::string_view manualSynopsis;
  std::string_view manual;
};

consteval auto texts() {
  constexpr auto table = ruvo::cli::commandTable();
  std::array<Command, table.size()> rows{};
  std::ranges::transform(table, rows.begin(), [](const ruvo::cli::Command& c) {
    return Command{c.word, c.summary, c.manualSynopsis, c.manual};
  });
  return rows;
}
constexpr auto kCommands = texts();

// A command word is typed into every shell as it stands: letters, digits and hyphens only, so none
// of the completion files needs to quote it.
constexpr bool plainWord(std::string_view word) {
  return std::ranges::all_of(
      word, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}
static_assert(std::ranges::all_of(kCommands, [](const Command& c) { return plainWord(c.word); }));

// The options that print the usage text, completed beside the command words.
struct Option {
  std::string_view word;
  std::string_view summary;
};
constexpr Option kHelpOptions[] = {{"--help", "Penggunaan"}, {"-h", "Penggunaan"}};

const std::string kMadeNote =
    "Made from the command table (src/cli/command_table.h) when ruvo is built.";
const std::string kWhatIsCompleted =
    "the command word in first place; nothing after it\n# (a question is free text, and a value a "
    "command takes is one only the user knows).";

std::vector<Option> completedWords() {
  std::vector<Option> words;
  for (const Command& c : kCommands) {
    if (!c.word.empty()) words.push_back({c.word, c.summary});
  }
  words.insert(words.end(), std::begin(kHelpOptions), std::end(kHelpOptions));
  return words;
}

/// `text` with each of `from` replaced by `to`.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t found = text.find(from, at);
    out.append(text.substr(at, found - at));
    if (found == std::string_view::npos) return out;
    out.append(to);
    at = found + from.size();
  }
}

std::string bashCompletion() {
  std::string list;
  for (const Option& w : completedWords())
    list += (list.empty() ? "" : "\\n") + std::string(w.word);
  return "# bash completion for ruvo: " + kWhatIsCompleted + "\n# " + kMadeNote +
         "\n_ruvo() {\n"
         "  COMPREPLY=()\n"
         "  if ((COMP_CWORD == 1)); then\n"
         "    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
         "    local IFS=$'\\n'\n"
         "    COMPREPLY=($(compgen -W $'" +
         list +
         "' -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -F _ruvo ruvo\n";
}

// In single quotes for zsh and fish: zsh has no escape inside them, fish takes \' and \\.
std::string zshQuoted(std::string_view text) { return "'" + replaced(text, "'", "'\\''") + "'"; }
std::string fishQuoted(std::string_view text) {
  return "'" + replaced(replaced(text, "\\", "\\\\"), "'", "\\'") + "'";
}

// PowerShell ends a single-quoted string at any of the four single quotation marks; each is
// written twice to stand for itself.
std::string powershellQuoted(std::string_view text) {
  std::string quoted(text);
  for (std::string_view mark :
       {"'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A", "\xE2\x80\x9B"})
    quoted = replaced(quoted, mark, std::string(mark) + std::string(mark));
  return "'" + quoted + "'";
}

std::string zshCompletion() {
  std::string commands;
  std::string options;
  for (const Option& w : completedWords()) {
    std::string& list = w.word.starts_with('-') ? options : commands;
    list += "    " + zshQuoted(std::string(w.word) + ":" + std::string(w.summary)) + "\n";
  }
  return "#compdef ruvo\n# zsh completion for ruvo: " + kWhatIsCompleted + "\n# " + kMadeNote +
         "\nif (( CURRENT == 2 )); then\n"
         "  local -a commands=(\n" +
         commands +
         "  )\n"
         "  local -a options=(\n" +
         options +
         "  )\n"
         "  _describe -t commands 'ruvo command' commands\n"
         "  [[ $PREFIX == -* ]] && _describe -t options 'ruvo option' options\n"
         "  return 0\n"
         "fi\n"
         "return 1\n";
}

std::string fishCompletion() {
  std::string out = "# fish completion for ruvo: " + kWhatIsCompleted + "\n# " + kMadeNote +
                    "\ncomplete -c ruvo -f\n";
  for (const Command& c : kCommands) {
    if (c.word.empty()) continue;
    out += "complete -c ruvo -n __fish_use_subcommand -a " + std::string(c.word) + " -d " +
           fishQuoted(c.summary) + "\n";
  }
  return out + "complete -c ruvo -n __fish_use_subcommand -s h -l help -d " +
         fishQuoted(kHelpOptions[0].summary) + "\n";
}

std::string powershellCompletion() {
  std::size_t width = 0;
  for (const Option& w : completedWords()) width = std::max(width, w.word.size());
  std::string table;
  for (const Option& w : completedWords()) {
    const std::string key = powershellQuoted(w.word);
    table += "    " + key + std::string(width + 3 - key.size(), ' ') + "= " +
             powershellQuoted(w.summary) + "\n";
  }
  return "# PowerShell completion for ruvo.exe: " + kWhatIsCompleted + "\n# " + kMadeNote +
         "\n# Load it from your profile (README.md, \"Install\"):  . "
         "\"$env:LOCALAPPDATA\\Programs\\ruvo\\ruvo.ps1\"\n"
         "Register-ArgumentCompleter -Native -CommandName 'ruvo', 'ruvo.exe' -ScriptBlock {\n"
         "  param($wordToComplete, $commandAst, $cursorPosition)\n"
         "  # The words that end before the cursor: the program's name, then the arguments typed "
         "so "
         "far.\n"
         "  # The word being completed ends at the cursor, so only the name stands before a first "
         "argument.\n"
         "  $before = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt "
         "$cursorPosition })\n"
         "  if ($before.Count -ne 1) { return }\n"
         "  $commands = [ordered]@{\n" +
         table +
         "  }\n"
         "  foreach ($word in $commands.Keys) {\n"
         "    if ($word.StartsWith($wordToComplete, [StringComparison]::Ordinal)) {\n"
         "      [System.Management.Automation.CompletionResult]::new(\n"
         "        $word, $word, 'ParameterValue', $commands[$word])\n"
         "    }\n"
         "  }\n"
         "}\n";
}

// The manual page: "ruvo" and each row's synopsis in SYNOPSIS, a tagged paragraph for each row in
// COMMANDS.
std::string manualSynopsis() {
  std::string out;
  for (const Command& c : kCommands) {
    if (!out.empty()) out += ".br\n";
    out += ".B ruvo\n" + std::string(c.manualSynopsis) + "\n";
  }
  return out;
}

std::string manualCommands() {
  std::string out;
  for (const Command& c : kCommands)
    out += ".TP\n" + std::string(c.manualSynopsis) + "\n" + std::string(c.manual) + "\n";
  return out;
}

/// The template with the line `placeholder` replaced by `lines`; false when it has no such line.
bool fillIn(std::string& page, std::string_view placeholder, const std::string& lines) {
  const std::string line = "\n" + std::string(placeholder) + "\n";
  const std::size_t at = page.find(line);
  if (at == std::string::npos) return false;
  page.replace(at + 1, line.size() - 1, lines);
  return true;
}

bool readFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  return in.good() || in.eof();
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "command_docs: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

bool writeManual(const std::string& templatePath, const std::string& outPath) {
  std::string page;
  if (!readFile(templatePath, page) || page.empty()) {
    std::fprintf(stderr, "command_docs: cannot read %s\n", templatePath.c_str());
    return false;
  }
  if (!fillIn(page, "@SYNOPSIS@", manualSynopsis()) ||
      !fillIn(page, "@COMMANDS@", manualCommands())) {
    std::fprintf(stderr, "command_docs: %s needs a line @SYNOPSIS@ and a line @COMMANDS@\n",
                 templatePath.c_str());
    return false;
  }
  return writeFile(outPath, page);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: command_docs <manual page template> <output folder>\n");
    return 2;
  }
  const std::string out = argv[2];
  const std::string completions = out + "/completions/";
  const bool written = writeManual(argv[1], out + "/ruvo.1") &&
                       writeFile(completions + "ruvo.bash", bashCompletion()) &&
                       writeFile(completions + "_ruvo", zshCompletion()) &&
                       writeFile(completions + "ruvo.fish", fishCompletion()) &&
                       writeFile(completions + "ruvo.ps1", powershellCompletion());
  return written ? 0 : 1;
}
