#pragma once
// What the command line is made of: the arguments after the program's name, and the commands
// they select. The table of commands, in usage order, is cli/command_table.h.

#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace ruvo::cli {

/// The arguments behind the program's name, exactly as given.
using Args = std::vector<std::string>;

/// One row of the command table: the word that selects it, its line in the usage text, whether
/// it sends anything to the service, the function that runs it, and its entry in the manual page.
/// Every command ends the run with exit status 0. The completions and the manual page's command
/// list are made from the same rows when the program is built (tools/command_docs.cpp).
struct Command {
  std::string_view word;      ///< the first argument, matched byte for byte; "" for the question
  std::string_view synopsis;  ///< what the usage line shows after "ruvo "
  std::string_view summary;   ///< what the usage line says the command does (and the completions)
  /// A command that contacts the service never runs on settings the load could not use (it would
  /// send the user's words to the built-in service, not to the address the file names).
  bool sends;
  void (*run)(const config::LoadedConfig& settings, const Args& args);
  /// The manual page's synopsis after "ruvo", one line of roff (`\fBmodel\fR [\fIname\fR]`),
  /// shown in its SYNOPSIS and as the command's tag in COMMANDS.
  std::string_view manualSynopsis;
  std::string_view manual;  ///< what COMMANDS says of it, in roff
};

}  // namespace ruvo::cli
