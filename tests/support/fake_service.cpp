/*
 * Plays an HTTP/1.1 service on a loopback port for tests. One thread accepts connections and gives
 * each a thread of its own, which grants a SOCKS4 request if there is one, then reads a request,
 * records it, calls the handler and writes the reply, again and again until the connection ends.
 * These threads and the test share the requests, the handler, the open sockets and the stop flag
 * under mutex_; changed_ wakes those waiting for a request, a release or the stop. Destruction
 * shuts the sockets down before it joins, so that blocked threads can end.
 */
#include "fake_service.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "sockets.h"

namespace ruvo::test {

namespace {

// A request head larger than this is not a request our client sends; drop the connection.
constexpr std::size_t kMaxHead = 1 << 20;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Gives the first header of that name, ignoring case, as a pointer into `headers`. Null means
// absent, which callers can tell from a header with an empty value.
const std::string* findHeader(const std::vector<std::pair<std::string, std::string>>& headers,
                              std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}

// Compares whole elements of a comma-separated list: "keep-alive, Close" has the token "close",
// but "closed" does not.
bool hasToken(const std::string* value, std::string_view token) {
  if (value == nullptr) return false;
  std::string_view rest = *value;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    if (equalsIgnoreCase(trimBlanks(rest.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

const char* reasonPhrase(int status) {
  static constexpr std::pair<int, const char*> kPhrases[] = {
      {100, "Continue"},
      {200, "OK"},
      {201, "Created"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
  };
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return phrase;
  }
  return "Status";
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // client that has gone into an error instead of a SIGPIPE, which by default would end the test
    // process.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Buffered reading from one connection. recv blocks; the service wakes it on stop with shutdown().
class Reader {
 public:
  // Bytes received beyond what one call needs stay in buffer_ for the next, so everything read
  // from a connection must go through the same Reader.
  explicit Reader(int fd) : fd_(fd) {}

  /// The bytes up to `delimiter` (consumed, not returned); nullopt on close or when too long.
  std::optional<std::string> until(std::string_view delimiter) {
    std::size_t from = 0;
    for (;;) {
      std::size_t at = buffer_.find(delimiter, from);
      if (at != std::string::npos) {
        std::string out = buffer_.substr(0, at);
        buffer_.erase(0, at + delimiter.size());
        return out;
      }
      if (buffer_.size() > kMaxHead) return std::nullopt;
      // The delimiter may be split between two reads, so the search resumes just far enough back:
      // after 100 bytes without "\r\n\r\n" it goes on at 97.
      from = buffer_.size() >= delimiter.size() ? buffer_.size() - delimiter.size() + 1 : 0;
      if (!fill()) return std::nullopt;
    }
  }

  /// The next byte, left unread; false on close.
  bool peek(char& c) {
    if (buffer_.empty() && !fill()) return false;
    c = buffer_[0];
    return true;
  }

  // Appends to `out` without clearing it, which lets readChunkedBody() gather all chunks in one
  // body. If the connection closes first, `out` is left as it was.
  bool exactly(std::size_t n, std::string& out) {
    while (buffer_.size() < n) {
      if (!fill()) return false;
    }
    out.append(buffer_, 0, n);
    buffer_.erase(0, n);
    return true;
  }

 private:
  // Adds at least one byte to buffer_ or returns false; an orderly close (0) and an error count
  // alike.
  bool fill() {
    char chunk[16384];
    for (;;) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  int fd_;
  std::string buffer_;
};

bool parseHead(const std::string& head, RecordedRequest& request) {
  std::size_t lineEnd = head.find("\r\n");
  std::string_view requestLine = std::string_view(head).substr(0, lineEnd);
  std::size_t sp1 = requestLine.find(' ');
  // The target lies between the first and the last space: "GET /v1 HTTP/1.1" has them at 3 and 7.
  // With a single space both searches find the same one, and the line is refused.
  std::size_t sp2 = requestLine.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  request.method = requestLine.substr(0, sp1);
  request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  request.version = requestLine.substr(sp2 + 1);
  // until() removed the blank line together with the last header's line end, so the last search
  // gives npos; substr() then takes the rest of the head and the loop stops.
  while (lineEnd != std::string::npos) {
    std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    std::string_view line = std::string_view(head).substr(start, lineEnd - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(line.substr(0, colon), trimBlanks(line.substr(colon + 1)));
  }
  return true;
}

bool readChunkedBody(Reader& reader, std::string& body) {
  for (;;) {
    std::optional<std::string> sizeLine = reader.until("\r\n");
    if (!sizeLine) return false;
    unsigned long long size = 0;
    // Reading stops at the first character that is not a hex digit, so a chunk extension is
    // ignored: "1a;x=1" means 26 bytes.
    if (std::sscanf(sizeLine->c_str(), "%llx", &size) != 1) return false;
    if (size == 0) break;
    std::string crlf;
    // The line end after the data must be consumed too, or the next size line would be read as
    // empty.
    if (!reader.exactly(static_cast<std::size_t>(size), body) || !reader.exactly(2, crlf)) {
      return false;
    }
  }
  // Trailers, if any, end with an empty line.
  for (;;) {
    std::optional<std::string> trailer = reader.until("\r\n");
    if (!trailer) return false;
    if (trailer->empty()) return true;
  }
}

bool readBody(int fd, Reader& reader, RecordedRequest& request) {
  // A client that sent this header may hold back its body until it sees the interim reply, so that
  // goes out before the body is read.
  if (equalsIgnoreCase(request.header("Expect"), "100-continue") &&
      !sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) {
    return false;
  }
  // Chunked encoding is looked at first and wins over a Content-Length; a request with neither has
  // no body.
  if (hasToken(findHeader(request.headers, "Transfer-Encoding"), "chunked")) {
    return readChunkedBody(reader, request.body);
  }
  const std::string* length = findHeader(request.headers, "Content-Length");
  if (length == nullptr) return true;
  unsigned long long n = 0;
  if (std::sscanf(length->c_str(), "%llu", &n) != 1) return false;
  return reader.exactly(static_cast<std::size_t>(n), request.body);
}

std::optional<RecordedRequest> readRequest(int fd, Reader& reader) {
  std::optional<std::string> head = reader.until("\r\n\r\n");
  RecordedRequest request;
  if (!head || !parseHead(*head, request) || !readBody(fd, reader, request)) return std::nullopt;
  return request;
}

// A connection that opens with a SOCKS4 CONNECT request (0x04 0x01 port address user NUL, and for
// SOCKS4a a name NUL after an address 0.0.0.x) is granted at once. False when the connection
// must end.
bool acceptSocks4(int fd, Reader& reader, std::string& destination) {
  char first = 0;
  if (!reader.peek(first)) return false;
  // The byte was only peeked at, so an ordinary HTTP request is still whole for readRequest().
  if (first != 0x04) return true;
  std::string head;
  // The explicit length is needed: built from the literal alone, the view would be empty.
  const std::string_view nul("\0", 1);
  // The eight fixed bytes are version, command, port and address. The user name after them is read
  // up to its NUL and dropped.
  if (!reader.exactly(8, head) || head[1] != 0x01 || !reader.until(nul)) return false;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  std::string host = std::to_string(byte(4)) + "." + std::to_string(byte(5)) + "." +
                     std::to_string(byte(6)) + "." + std::to_string(byte(7));
  if (byte(4) == 0 && byte(5) == 0 && byte(6) == 0 && byte(7) != 0) {
    const std::optional<std::string> name = reader.until(nul);
    if (!name) return false;
    host = *name;
  }
  // The port comes high byte first: 0x01 0xBB gives 1 * 256 + 187 = 443.
  destination = host + ":" + std::to_string(byte(2) * 256 + byte(3));
  // The answer is a zero byte, 0x5A for "granted", and the port and address repeated from the
  // request, eight bytes in all.
  return sendAll(fd, std::string("\0\x5A", 2) + head.substr(2, 6));
}

// "hello" becomes "5\r\nhello\r\n". Empty input would give "0\r\n\r\n", which ends the body, so
// writePieces() skips empty pieces.
std::string chunk(std::string_view bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  std::string out = size;
  out.append(bytes);
  out.append("\r\n");
  return out;
}

std::string replyHead(const Reply& reply, bool& chunked) {
  // Framing headers set by the reply itself take the place of the generated ones. Its
  // Content-Length is sent as given, without being compared with the size of the pieces.
  const bool ownLength = findHeader(reply.headers, "Content-Length") != nullptr;
  const bool ownEncoding = findHeader(reply.headers, "Transfer-Encoding") != nullptr;
  // Tells the caller how to write the pieces, so that the body's framing follows the head just
  // built.
  chunked = ownEncoding || (!ownLength && !reply.contentLength);
  std::string head =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (!ownLength && !ownEncoding) {
    if (chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else {
      std::size_t total = 0;
      for (const Piece& piece : reply.pieces) total += piece.bytes.size();
      head += "Content-Length: " + std::to_string(total) + "\r\n";
    }
  }
  return head + "\r\n";
}

Reply failedHandler() { return Reply::plain(500, R"({"error":{"message":"handler failed"}})"); }

}  // namespace

std::string RecordedRequest::header(std::string_view name) const {
  const std::string* value = findHeader(headers, name);
  return value != nullptr ? *value : std::string();
}

bool RecordedRequest::hasHeader(std::string_view name) const {
  return findHeader(headers, name) != nullptr;
}

Reply Reply::stream(std::vector<std::string> pieces) {
  Reply reply;
  reply.headers.emplace_back("Content-Type", "text/event-stream");
  for (std::string& bytes : pieces) reply.pieces.push_back(Piece{std::move(bytes)});
  return reply;
}

Reply Reply::plain(int status, std::string body, std::string contentType) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", std::move(contentType));
  reply.pieces.push_back(Piece{std::move(body)});
  reply.contentLength = true;
  return reply;
}

FakeService::FakeService()
    : FakeService([](const RecordedRequest&) { return Reply::stream({"data: [DONE]\n\n"}); }) {}

FakeService::FakeService(Handler handler) : FakeService(std::move(handler), 0) {}

FakeService::FakeService(Handler handler, int port) : handler_(std::move(handler)) {
  // Non-blocking, so an accept after a connection was dropped again cannot hang the loop.
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return;
  int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The result, not the requested number, becomes port_ and so appears in baseUrl(); 0 counts as
  // failure.
  const int bound = bindLoopback(listenFd_, port);
  if (bound == 0 || ::listen(listenFd_, 64) != 0) {
    std::fprintf(stderr, "fake service: cannot listen on 127.0.0.1:%d: %s\n", port,
                 std::strerror(errno));
    ::close(listenFd_);
    listenFd_ = -1;
    return;
  }
  port_ = bound;
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

FakeService::~FakeService() {
  {
    // The flag changes under the lock so that no waiter can test it, miss the change and then
    // sleep through the notification. Shutting the sockets down wakes connection threads blocked
    // in recv() or send().
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  // Wakes the accept thread from poll(). The descriptor is closed only after the joins, so its
  // number cannot be reused while that thread still works with it.
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  // Only the accept thread adds to connections_, and it has ended.
  for (std::thread& connection : connections_) connection.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

// Takes effect for requests recorded from now on; a handler already running is a copy and is not
// disturbed.
void FakeService::setHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

std::string FakeService::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/v1";
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::size_t FakeService::requestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

// Counts all requests since the service started, not new ones, so it returns true at once if `n`
// are already recorded; false means the limit passed first.
bool FakeService::waitForRequests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
}

// True after the full time, false as soon as the service is stopping.
bool FakeService::sleepUnlessStopping(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !changed_.wait_for(lock, d, [this] { return stopping_; });
}

void FakeService::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Releases are counted, so one that comes before its held piece is reached is not lost.
  ++releases_;
  changed_.notify_all();
}

bool FakeService::awaitReleaseUnlessStopping() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || releases_ > 0; });
  // Stopping wins over a pending release. Otherwise each release is used up by one held piece.
  if (stopping_) return false;
  --releases_;
  return true;
}

void FakeService::holdOpen(int fd, std::chrono::milliseconds d) {
  const auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until) {
    // poll() watches the socket but cannot see the stop flag, so the two are checked in turn, with
    // pauses of 10 ms. POLLRDHUP reports that the client has closed its sending side.
    pollfd peer{fd, POLLRDHUP, 0};
    if (::poll(&peer, 1, 0) > 0 && peer.revents != 0) return;  // the client closed it
    if (!sleepUnlessStopping(std::chrono::milliseconds(10))) return;
  }
}

std::optional<std::chrono::steady_clock::time_point> FakeService::closedAt(int number) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = closedAt_.find(number);
  if (it == closedAt_.end()) return std::nullopt;
  return it->second;
}

void FakeService::acceptLoop() {
  for (;;) {
    pollfd waiting{listenFd_, POLLIN, 0};
    // The timeout only bounds the loop should the shutdown() wake-up be missed.
    const int ready = ::poll(&waiting, 1, 200);
    // The lock is held until the new connection is registered. The destructor therefore either
    // finds the socket in openFds_ and shuts it down, or has already set stopping_, and nothing
    // more is accepted.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    if (ready <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Like a streaming server: each write leaves at once instead of waiting for the last ACK.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    openFds_.push_back(fd);
    // Connections are numbered from 1 in the order they are accepted; closedAt() takes the same
    // number.
    const int number = ++connectionCount_;
    connections_.emplace_back([this, fd, number] { serveConnection(fd, number); });
  }
}

void FakeService::serveConnection(int fd, int number) {
  Reader reader(fd);
  bool reset = false;
  std::string socksDestination;
  const bool opened = acceptSocks4(fd, reader, socksDestination);
  while (opened) {
    std::optional<RecordedRequest> request = readRequest(fd, reader);
    if (!request) break;
    request->connection = number;
    request->socksDestination = socksDestination;
    // The handler is copied under the lock but called outside it, so it may itself use methods
    // that lock, such as requests(), and a slow one does not hold up other connections.
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recording comes before the handler runs, so waitForRequests() can return while the reply
      // is still unwritten.
      requests_.push_back(*request);
      handler = handler_;
    }
    changed_.notify_all();
    Reply reply;
    try {
      // An empty handler gives a stream without pieces. A standard exception becomes a 500 reply,
      // since one leaving the thread would end the whole process.
      reply = handler ? handler(*request) : Reply::stream({});
    } catch (const std::exception&) {
      reply = failedHandler();
    }
    // False means that the connection must end, because a write failed or because the reply asks
    // for it.
    if (!writeReply(fd, reply)) {
      reset = reply.resetAfter;
      break;
    }
    if (hasToken(findHeader(request->headers, "Connection"), "close")) break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  closedAt_[number] = std::chrono::steady_clock::now();
  // The entry goes and the socket is closed under one lock, so the destructor cannot shut down a
  // descriptor number that already belongs to something else.
  openFds_.erase(std::find(openFds_.begin(), openFds_.end(), fd));
  // shutdown() first: a child process that inherited the socket must not keep it open.
  // A reset connection closes without shutdown(), which would send a FIN before the RST.
  if (!reset) ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

bool FakeService::writePieces(int fd, const Reply& reply, bool chunked) {
  for (const Piece& piece : reply.pieces) {
    if (piece.delayBefore.count() > 0 && !sleepUnlessStopping(piece.delayBefore)) return false;
    if (piece.held && !awaitReleaseUnlessStopping()) return false;
    // As a chunk, an empty piece would end the body early. Its delay and hold have already taken
    // effect, so it can serve as a pause.
    if (piece.bytes.empty() && !reply.raw) continue;
    if (!sendAll(fd, chunked ? chunk(piece.bytes) : piece.bytes)) return false;
  }
  return true;
}

bool FakeService::writeReply(int fd, const Reply& reply) {
  // The pieces are the entire response here, with no generated head or chunk framing, and the
  // connection ends after them.
  if (reply.raw) {
    writePieces(fd, reply, false);
    return false;
  }
  bool chunked = true;
  if (!sendAll(fd, replyHead(reply, chunked)) || !writePieces(fd, reply, chunked)) return false;
  // This return, like those for a reset and for closeAfter, comes before the final chunk, so a
  // client reading a chunked body sees it break off unfinished.
  if (reply.holdFor.count() > 0) {
    holdOpen(fd, reply.holdFor);
    return false;
  }
  if (reply.resetAfter) {
    // Lingering switched on with a time of zero makes close() drop unsent data and send an RST
    // instead of a normal FIN.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    return false;
  }
  if (reply.closeAfter) return false;
  // The zero-size chunk completes the body, which allows another request on the same connection
  // unless the reply's own header says close.
  if (chunked && !sendAll(fd, "0\r\n\r\n")) return false;
  return !hasToken(findHeader(reply.headers, "Connection"), "close");
}

}  // namespace ruvo::test
