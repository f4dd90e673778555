#pragma once
// The program's entry after main(): load the settings, then send the run to exactly one row of the
// command table: the row of the first argument's word, or the question for anything else.

#include "cli/command.h"

namespace ruvo::cli {

/// Runs the program for `argv` (argv[0] is the program's name, never used) and returns its exit
/// status, which is always 0.
int run(int argc, const char* const* argv);

}  // namespace ruvo::cli
