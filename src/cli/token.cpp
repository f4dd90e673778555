#include "cli/token.h"

#include "client/token_status.h"

namespace ruvo::cli {

void runTokenStatus(const config::Config& cfg, const Args&) { client::checkTokenBalance(cfg); }

}  // namespace ruvo::cli
