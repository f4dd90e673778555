#pragma once
// The redirect rules: which replies are followed, and what the next request looks like. Pure: no
// network, no libcurl. The HTTP layer runs the loop; this decides each step of it.

#include <string>

#include "http/http.h"

namespace ruvo::http {

/// Where an exchange stands: the request it sends next (the caller's at first, then as each
/// redirect rewrote it) and what the redirects decided on the way.
struct Hop {
  Request request;
  /// The first request's host, as Url::hostName() gives it: credentials stay within its domain.
  std::string firstHost;
  /// Credentials were left behind (a foreign host, or a move from https to http); they stay behind
  /// for every later hop.
  bool sensitiveDropped = false;
};

/// The first hop of an exchange: the caller's request as it is.
Hop firstHop(Request request);

/// The most requests one exchange makes, the first one included.
constexpr int kMaxRequests = 10;

/// Whether a reply is a redirect, to follow or to fail on, rather than the caller's reply.
bool isRedirect(long status, const std::string& location);

struct RedirectStep {
  enum class Kind {
    kFollow,  ///< the hop now holds the next request: send it
    kFail,    ///< the exchange fails with `cause`; `url` is the address to name
  } kind = Kind::kFollow;
  std::string cause;
  std::string url;
};

/// Follows the redirect reply (isRedirect) with `status` and `location` to `hop`, the
/// `requestsMade`th request of its exchange: on kFollow, `hop` is rewritten into the next request
/// (method, address, headers, body); on kFail it is left as it was.
RedirectStep followRedirect(Hop& hop, long status, const std::string& location, int requestsMade);

/// Whether `host` is `parent` or a subdomain of it; both as Url::hostName() gives them.
bool isDomainOrSubdomain(const std::string& host, const std::string& parent);

}  // namespace ruvo::http
