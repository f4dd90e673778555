#pragma once
// `ruvo token` and `ruvo balance`: the account's token status.

#include "cli/command.h"

namespace ruvo::cli {

void runToken(const config::LoadedConfig& settings, const Args& args);

}  // namespace ruvo::cli
