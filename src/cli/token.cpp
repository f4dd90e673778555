/*
 * Hands the loaded settings to the token check, ignoring the arguments.
 */
#include "cli/token.h"

#include "client/token_status.h"

namespace ruvo::cli {

void runToken(const config::Config& cfg, const Args&) { client::checkTokenBalance(cfg); }

}  // namespace ruvo::cli
