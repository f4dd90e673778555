#pragma once
// One HTTP exchange on libcurl. Both service calls go through exchange(); nothing else in the
// program touches libcurl. Idle connections are pooled for the whole process, so a later call can
// reuse the connection of an earlier one.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruvo::http {

/// Header lines in the order they are sent: name, then value.
using Headers = std::vector<std::pair<std::string, std::string>>;

/// One request: the caller's, and each one a redirect makes of it.
struct Request {
  std::string method;  ///< "POST" or "GET"
  std::string url;
  /// Headers the caller sets, in order ("Content-Type", "Authorization"). The client adds Host,
  /// User-Agent, Content-Length and Accept-Encoding: gzip itself, and never Accept or Expect.
  Headers headers;
  std::string body;  ///< sent with POST
  /// Overall limit from hand-over to the last body byte (connect, TLS, send, headers, body).
  std::chrono::milliseconds timeout{120000};
  /// Failure descriptions leave the query part of the URL out (it may hold a secret).
  bool hideQueryInDescriptions = false;
};

/// Receives the reply. onStatus is called once, when the final reply's headers are in; onBody
/// with the decoded body bytes as they arrive. Returning false from either stops the transfer.
/// flush() is called before the exchange waits for more bytes and when the body ends or stops: a
/// sink that holds back output to write it in one piece writes it there, so nothing it holds waits
/// on the network.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool onStatus(long status) = 0;
  virtual bool onBody(std::string_view bytes) = 0;
  virtual void flush() {}
};

struct Outcome {
  enum class Kind {
    kCannotBuild,  ///< the URL does not parse; nothing was sent
    kNoReply,      ///< sending failed before a reply's headers arrived
    kReplied,      ///< onStatus was called; the body ended (fully, stopped, or cut short)
  } kind = Kind::kNoReply;
  /// For kCannotBuild: `parse "URL": cause`; for kNoReply: `Post "URL": cause` (or `Get ...`).
  std::string description;
  long status = 0;
  /// For kReplied: why the body ended early, as `Post "URL": cause` (the transfer broke off, the
  /// time limit ran out, the gzip data broke off). Empty when the body ended cleanly or the sink
  /// stopped it.
  std::string bodyCut;
};

/// Runs one exchange. Never throws; every failure comes back in the Outcome. The request is taken
/// by value, so a body handed over in a temporary is never copied.
Outcome exchange(Request request, Sink& sink);

}  // namespace ruvo::http
