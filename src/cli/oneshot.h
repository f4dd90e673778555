#pragma once
// `ruvo "pertanyaan"`: one question, the answer streamed to the terminal.

#include "cli/command.h"

namespace ruvo::cli {

/// Asks all of `args` as one question, joined with single spaces.
void runOneShot(const config::LoadedConfig& settings, const Args& args);

}  // namespace ruvo::cli
