#include "cli/token.h"

#include "client/token_status.h"

namespace ruvo::cli {

void runTokenStatus(const Config& cfg, const Args&) { checkTokenBalance(cfg); }

}  // namespace ruvo::cli
