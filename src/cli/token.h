#pragma once
// `ruvo token` and `ruvo balance`: the account's token status.

#include "cli/command.h"

namespace ruvo::cli {

void runToken(const config::Config& cfg, const Args& args);

}  // namespace ruvo::cli
