/*
 * Passes the loaded settings to the balance check, ignoring the arguments.
 */
#include "cli/token.h"

#include "client/token_status.h"

namespace ruvo::cli {

void runToken(const config::LoadedConfig& settings, const Args&) {
  client::checkTokenBalance(settings.values);
}

}  // namespace ruvo::cli
