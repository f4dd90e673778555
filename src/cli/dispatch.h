#pragma once
// The program's entry after main(): load the settings, then send the run to exactly one route of
// the command table. Every route ends the run with exit status 0.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace ruvo::cli {

/// The arguments behind the program's name, exactly as given.
using Args = std::vector<std::string>;

struct Command {
  std::string_view word;  ///< the first argument, matched byte for byte
  void (*run)(const Config& cfg, const Args& args);
};

/// The command words, in table order (the help forms and the one-shot prompt are not in it).
std::span<const Command> commands();

/// The nine lines of the usage text, each with its line end.
std::string usageText();

/// Runs the program for `argv` (argv[0] is the program's name, never used) and returns its exit
/// status, which is always 0.
int run(int argc, const char* const* argv);

}  // namespace ruvo::cli
