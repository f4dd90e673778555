#pragma once
// What the command line is made of: the arguments after the program's name, and the commands
// they select. The table of commands, in usage order, lives in dispatch.cpp.

#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace ruvo::cli {

/// The arguments behind the program's name, exactly as given.
using Args = std::vector<std::string>;

/// One row of the command table: the word that selects it, its line in the usage text, whether
/// it sends anything to the service, and the function that runs it. Every command ends the run
/// with exit status 0.
struct Command {
  std::string_view word;      ///< the first argument, matched byte for byte; "" for the question
  std::string_view synopsis;  ///< what the usage line shows after "ruvo "
  std::string_view summary;   ///< what the usage line says the command does
  /// A command that contacts the service never runs on settings the load could not use (it would
  /// send the user's words to the built-in service, not to the address the file names).
  bool sends;
  void (*run)(const config::LoadedConfig& settings, const Args& args);
};

}  // namespace ruvo::cli
