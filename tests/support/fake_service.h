#pragma once
// A scripted HTTP/1.1 service on 127.0.0.1 for tests and the demo. It binds port 0, serves every
// connection on its own thread (keep-alive: several requests per connection), records every
// request, and answers each with the Reply that the handler returns. Raw mode writes bytes exactly
// as scripted, so tests can send malformed replies, stalls and cut-off streams. A connection that
// opens with a SOCKS4 request is granted, so the service also plays a SOCKS4 proxy. Destruction
// stops the service: pending delays end at once and all threads are joined.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "gzip_compress.h"

namespace ruvo::test {

struct RecordedRequest {
  std::string method;   ///< "POST"
  std::string target;   ///< "/v1/chat/completions?x=y", exactly as on the request line
  std::string version;  ///< "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  ///< in order, as received
  std::string body;    ///< decoded from Content-Length or chunked framing
  int connection = 0;  ///< which accepted connection carried it (1, 2, ...)
  /// "address:port" (or "name:port" for SOCKS4a) when the connection opened with a SOCKS4
  /// CONNECT request, which the service grants and then serves the connection itself; else "".
  std::string socksDestination;

  /// The first header's value with this name (any letter case), or "" when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

struct Piece {
  std::string bytes;
  std::chrono::milliseconds delayBefore{0};
  /// Sent only once FakeService::release() lets it go, so a test can hold the rest of a reply back
  /// until the client has shown what came before.
  bool held = false;
};

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  ///< added after the status line
  /// Body pieces. Framed with chunked encoding, one chunk per piece (keep-alive), unless
  /// contentLength is set, which sends a Content-Length of the whole body first. A framing header
  /// (Content-Length, Transfer-Encoding) given in `headers` replaces the one the service would add,
  /// so a reply can announce more bytes than it sends.
  std::vector<Piece> pieces;
  bool contentLength = false;
  /// Raw mode: the pieces are the whole reply (status line and headers included), written as they
  /// are; the connection is closed afterwards.
  bool raw = false;
  /// Close the connection right after the last piece. With chunked framing the terminating chunk
  /// is not sent, so the body is cut off; with contentLength the body is whole. A reply header
  /// "Connection: close" (or the request's) closes after a finished body instead.
  bool closeAfter = false;
  /// Reset the connection (TCP RST, no FIN) right after the last piece.
  bool resetAfter = false;
  /// Stop after the pieces and leave the body unfinished, holding the connection open until the
  /// service stops, the client closes it or holdFor passes.
  std::chrono::milliseconds holdFor{0};

  /// 200 with `text/event-stream`, one piece per entry.
  static Reply stream(std::vector<std::string> pieces);
  /// A status and a whole body with Content-Length.
  static Reply plain(int status, std::string body, std::string contentType = "application/json");
};

class FakeService {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  /// Starts listening on 127.0.0.1 with a free port. The default handler answers every request
  /// with an event stream that holds only the end marker: a whole, empty answer.
  FakeService();
  explicit FakeService(Handler handler);
  /// Listens on `port` (0: a free one). On failure port() is 0 and nothing is served.
  FakeService(Handler handler, int port);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  void setHandler(Handler handler);
  /// Lets one held piece go: the next one that is waiting or comes to wait.
  void release();
  int port() const { return port_; }
  /// "http://127.0.0.1:PORT/v1"
  std::string baseUrl() const;

  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  /// Waits until at least `n` requests were received, up to `limit`. True when they were.
  bool waitForRequests(std::size_t n, std::chrono::milliseconds limit) const;
  /// When connection `number` (as in RecordedRequest::connection) ended, as this service saw it:
  /// the client closed it, a write to it failed, or the service closed it after a reply. Empty
  /// while it is open.
  std::optional<std::chrono::steady_clock::time_point> closedAt(int number) const;

 private:
  void acceptLoop();
  void serveConnection(int fd, int number);
  /// False when the connection must end after this reply.
  bool writeReply(int fd, const Reply& reply);
  bool writePieces(int fd, const Reply& reply, bool chunked);
  bool sleepUnlessStopping(std::chrono::milliseconds d);
  bool awaitReleaseUnlessStopping();
  /// Waits `d`, or less when the client closes the connection or the service stops.
  void holdOpen(int fd, std::chrono::milliseconds d);

  int listenFd_ = -1;
  int port_ = 0;
  Handler handler_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::vector<int> openFds_;
  std::map<int, std::chrono::steady_clock::time_point> closedAt_;
  bool stopping_ = false;
  int releases_ = 0;
  int connectionCount_ = 0;
  std::thread acceptThread_;
};

}  // namespace ruvo::test
