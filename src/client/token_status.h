#pragma once
// The token status report: asks the service about the account behind the configured key and
// prints one framed report, or exactly one failure line.

#include <string>
#include <string_view>

#include "config/config.h"

namespace ruvo {

/// `key` as a query value: every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percentEncode(std::string_view key);

/// GETs cfg.BaseURL + "/tokens/check?api_key=" + the encoded key (10-second limit) and prints the
/// outcome. The status code is not looked at. Failure descriptions never hold the query part, so
/// never the key.
void checkTokenBalance(const Config& cfg);

}  // namespace ruvo
