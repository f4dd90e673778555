#pragma once
// The token status report: asks the service about the account behind the configured key and
// prints one framed report, or exactly one failure line.

#include <string>
#include <string_view>

#include "config/config.h"
#include "http/http.h"

namespace ruvo::client {

/// The request checkTokenBalance() hands to the HTTP layer: GET cfg.BaseURL +
/// "/tokens/check?api_key=" + the encoded key, under the 10-second limit, with failure descriptions
/// that leave the query part (so the key) out.
http::Request tokenRequest(const config::Config& cfg);

/// What a reply body prints: the report, the invalid-key line, or the raw body after
/// "Respon server: " when it does not decode. Texts from the reply are shown as console::shown()
/// renders them.
std::string describeTokenReply(std::string_view body);

/// Sends tokenRequest(cfg) and prints the outcome; with no key, only the no-key line. The status
/// code is not looked at, and only the first 4 MiB of the body are read. Running out of memory
/// ends the check like a failed read: no exception leaves.
void checkTokenBalance(const config::Config& cfg);

}  // namespace ruvo::client
