#pragma once
// `ruvo chat`: a conversation in the terminal, one line of standard input per turn, the whole
// history sent every turn. Ends on "exit", "keluar" or "quit", or silently at the end of input.

#include "cli/command.h"

namespace ruvo::cli {

void runChat(const config::LoadedConfig& settings, const Args& args);

}  // namespace ruvo::cli
