#pragma once
// The redirect rules: which replies are followed, and what the next request looks like. Pure: no
// network, no libcurl. The HTTP layer runs the loop; this decides each step of it.

#include <string>
#include <utility>
#include <vector>

#include "http/url.h"

namespace ruvo::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

/// One request of an exchange: the first one as the caller made it, later ones as redirects made
/// them.
struct Hop {
  std::string method;  ///< "POST", "GET", ...
  std::string url;     ///< as written; the request form is made from it when it is sent
  Headers headers;
  bool withBody = false;  ///< sends the caller's body
  /// Credentials were left behind (a foreign host, or a move from https to http); they stay behind
  /// for every later hop.
  bool sensitiveDropped = false;
};

/// The most requests one exchange makes, the first one included.
constexpr int kMaxRequests = 10;

struct RedirectStep {
  enum class Kind {
    kFinal,   ///< not a redirect to follow: this reply is the caller's
    kFollow,  ///< send `next`
    kFail,    ///< the exchange fails with `cause`; `url` is the address to name
  } kind = Kind::kFinal;
  Hop next;
  std::string cause;
  std::string url;
};

/// Decides what follows the reply with `status` and `location` (the reply's first Location value,
/// empty when it has none) to `current`, the `requestsMade`th request of an exchange that began
/// with `first`.
RedirectStep nextHop(const Hop& first, const Hop& current, long status, const std::string& location,
                     int requestsMade);

/// Whether `host` is `parent` or a subdomain of it; both as Url::hostName() gives them.
bool isDomainOrSubdomain(const std::string& host, const std::string& parent);

}  // namespace ruvo::http
