#pragma once
// One request on libcurl: a hop of an exchange. Transfers run on one process-wide multi handle,
// whose connection cache is the pool of idle connections. A transfer that its receiver stops is
// not cut off at once: the rest of its body is read and dropped (a little of it, briefly), so a
// body that ends right away leaves its connection in the pool; one that does not end is closed
// before runHop returns.

#include <chrono>
#include <string>
#include <string_view>

#include "http/http.h"

namespace ruvo::http {

using Clock = std::chrono::steady_clock;

struct ReplyHead {
  long status = 0;
  std::string location;         ///< the first "Location" value, trimmed; "" when absent
  std::string contentEncoding;  ///< the first "Content-Encoding" value, trimmed
};

/// What one transfer reports. None of these may throw; returning false stops the transfer.
class HopReceiver {
 public:
  virtual ~HopReceiver() = default;
  /// The final reply's headers are in (interim 1xx replies and a proxy's CONNECT reply are not).
  virtual bool onHead(const ReplyHead& head) = 0;
  /// Body bytes as they arrive, still in their content encoding.
  virtual bool onBody(std::string_view bytes) = 0;
  /// The transfer is about to wait for its sockets.
  virtual void flush() {}
};

/// What the exchange decided for one request, beside the request itself.
struct HopPlan {
  std::string target;  ///< the request form of the request's address (see requestUrl)
  std::string proxy;   ///< as libcurl takes it; "" for none
  /// Asks for a gzip body ("Accept-Encoding: gzip"); the exchange then decodes a gzip reply.
  bool askForGzip = false;
  Clock::time_point deadline;
  /// When the exchange began: a cause for the expired overall limit counts the time from here,
  /// not from the start of this hop.
  Clock::time_point started;
};

struct HopResult {
  bool replied = false;  ///< onHead was called: whatever ended the transfer only ended the body
  /// Why no reply arrived; after a reply, why its body ended early ("" when it ended cleanly or
  /// the receiver stopped it).
  std::string cause;
  /// No reply because the plan's proxy could not be resolved or connected to: the next proxy of
  /// a list may be tried.
  bool proxyUnreachable = false;
};

/// Sends `request` (its body with POST only) as `plan` says, waits for its reply and hands it to
/// `receiver`. Headers the client adds: Host, User-Agent, Content-Length for a body and, where
/// the plan asks for gzip, "Accept-Encoding: gzip" after the request's own; never Accept or
/// Expect. A header value holding a line break is refused. `request` must live until runHop
/// returns.
HopResult runHop(const Request& request, const HopPlan& plan, HopReceiver& receiver);

/// Settings that only tests change.
struct TransferSettings {
  std::string caFile;  ///< trust only these certificates (PEM) instead of the system's store
  std::chrono::milliseconds tlsHandshakeLimit{10000};
  std::chrono::milliseconds connectLimit{30000};  ///< for the TCP connection (and a proxy's)
};
void setTransferSettingsForTesting(TransferSettings settings);

}  // namespace ruvo::http
