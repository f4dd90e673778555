// The fake service is the yardstick of every e2e test, so its framing is checked here byte for
// byte with a plain socket client rather than through the HTTP layer under test.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <memory>
#include <string>

#include "fake_service.h"
#include "sockets.h"

namespace ruvo::test {
namespace {

using namespace std::chrono_literals;

// A blocking loopback client whose reads are bounded so a framing fault fails instead of hanging.
class RawClient {
 public:
  explicit RawClient(int port) : fd_(connectLoopback(port)) {}
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connected() const { return fd_ >= 0; }
  // A short send counts as a failure. MSG_NOSIGNAL turns a write to a closed peer into an error
  // return instead of a SIGPIPE that would kill the test binary. The ASSERT leaves this helper,
  // not the calling test.
  void send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  /// Reads until `count` bytes arrived, the peer closed, or `limit` passed.
  std::string read(std::size_t count, std::chrono::milliseconds limit = 5s) {
    std::string out;
    // One deadline covers the whole call, so a peer that trickles bytes cannot stretch the limit
    // with each arrival.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.size() < count && !closed_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd waiting{fd_, POLLIN, 0};
      // A timeout ends the loop without setting closed_, which lets callers tell a silent
      // connection from a closed one.
      if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      // Asking for no more than is still missing leaves later bytes in the socket, where the next
      // read finds them.
      const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - out.size()), 0);
      // Zero is the peer's orderly close; an error such as a reset counts as closed too.
      if (n <= 0) {
        closed_ = true;
      } else {
        out.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return out;
  }
  // The count is a 1 MiB cap that the replies here stay far below, so the read ends at the close
  // or the time limit.
  std::string readToEnd(std::chrono::milliseconds limit = 5s) { return read(1 << 20, limit); }
  bool closed() const { return closed_; }

 private:
  int fd_;
  // Set by a recv that meets the end, so closed() tells nothing about a close that no read has
  // reached yet.
  bool closed_ = false;
};

const std::string kGet = "GET /v1/x HTTP/1.1\r\nHost: h\r\n\r\n";
// Must stay above kDefaultReply, which is built from it during initialisation. The chunk size
// there is hexadecimal: "data: [DONE]" and two newlines make 14 bytes, hence "e".
const std::string kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";

// The default handler's reply: a whole answer with nothing in it.
const std::string kDefaultReply = kStreamHead + "e\r\ndata: [DONE]\n\n\r\n0\r\n\r\n";

TEST(FakeServiceTest, FramesEachReplyKind) {
  struct Case {
    const char* name;
    Reply reply;
    std::string wire;
    bool closes;
  };
  // Closing after the pieces leaves out the final "0" chunk, so a client can tell that the body
  // was cut short.
  Reply cutOff = Reply::stream({"ab"});
  cutOff.closeAfter = true;
  // Announces 10 bytes but carries 3. The expected bytes hold a single Content-Length, so the
  // reply's own header must replace the computed one.
  Reply lying = Reply::plain(200, "abc", "text/plain");
  lying.headers.emplace_back("Content-Length", "10");
  // A raw reply goes out as its bytes stand, with no added head or chunk framing, and the
  // connection closes after it.
  Reply raw;
  raw.raw = true;
  raw.pieces = {{"HTTP/1.1 200 OK\r\n"}, {"garbage", 20ms}};
  // The empty piece in "stream" must produce no chunk, because a chunk of size 0 would end the
  // body early. The 16-byte piece shows that sizes are hexadecimal: "10".
  const Case cases[] = {
      {"stream", Reply::stream({"a", "", "0123456789abcdef"}),
       kStreamHead + "1\r\na\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n", false},
      {"empty stream", Reply::stream({}), kStreamHead + "0\r\n\r\n", false},
      {"plain", Reply::plain(404, "{}"),
       "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
       false},
      {"unusual status", Reply::plain(418, ""),
       "HTTP/1.1 418 Status\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n", false},
      {"cut off", cutOff, kStreamHead + "2\r\nab\r\n", true},
      {"own framing header", lying,
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\nabc", false},
      {"raw", raw, "HTTP/1.1 200 OK\r\ngarbage", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service([&](const RecordedRequest&) { return c.reply; });
    RawClient client(service.port());
    ASSERT_TRUE(client.connected());
    client.send(kGet);
    if (c.closes) {
      EXPECT_EQ(client.readToEnd(), c.wire);
      EXPECT_TRUE(client.closed());
    } else {
      EXPECT_EQ(client.read(c.wire.size()), c.wire);
      // This read has to run into its 100 ms timeout: extra bytes would be returned, and a close
      // would set the flag checked next.
      EXPECT_EQ(client.read(1, 100ms), "") << "nothing after the reply";
      EXPECT_FALSE(client.closed());
    }
  }
}

TEST(FakeServiceTest, KeepsTheConnectionAndRecordsRequestsAsSent) {
  FakeService service;
  RawClient client(service.port());
  ASSERT_TRUE(client.connected());
  // The header value has blanks around and inside it: "  v a " must be recorded as "v a", while
  // the name keeps its mixed case.
  client.send(
      "POST /v1/chat/completions?x=y HTTP/1.1\r\nHost: h\r\nX-MiXed:  v a \r\n"
      "Content-Length: 5\r\n\r\nhello");
  EXPECT_EQ(client.read(kDefaultReply.size()), kDefaultReply);
  // Two chunks, the second with an extension after its size, must be joined into "abcde" without
  // the framing.
  client.send(
      "PUT /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=1\r\nde\r\n0\r\n\r\n");
  EXPECT_EQ(client.read(kDefaultReply.size()), kDefaultReply);
  RawClient second(service.port());
  second.send(kGet);
  // The second client doesn't read its reply, so nothing else shows that its request has been
  // recorded.
  ASSERT_TRUE(service.waitForRequests(3, 5s));

  const std::vector<RecordedRequest> requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions?x=y");
  EXPECT_EQ(requests[0].version, "HTTP/1.1");
  // Index 1 because headers keep the order they were sent in, after Host; the lookup by name below
  // ignores case.
  EXPECT_EQ(requests[0].headers[1].first, "X-MiXed");
  EXPECT_EQ(requests[0].header("x-mixed"), "v a");
  EXPECT_FALSE(requests[0].hasHeader("Accept"));
  EXPECT_EQ(requests[0].body, "hello");
  EXPECT_EQ(requests[1].body, "abcde");
  EXPECT_EQ(requests[0].connection, requests[1].connection);
  EXPECT_NE(requests[2].connection, requests[0].connection);
}

TEST(FakeServiceTest, AnswersExpectContinueBeforeTheBody) {
  FakeService service;
  RawClient client(service.port());
  // The body is held back until the interim reply arrives, so a service that waited for the body
  // first would time out the read.
  client.send("POST /a HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  EXPECT_EQ(client.read(interim.size()), interim);
  client.send("ok");
  EXPECT_EQ(client.read(kDefaultReply.size()), kDefaultReply);
  EXPECT_EQ(service.requests().at(0).body, "ok");
}

TEST(FakeServiceTest, HoldLeavesTheBodyOpenThenCloses) {
  Reply held = Reply::stream({"x"});
  held.holdFor = 300ms;
  FakeService service([&](const RecordedRequest&) { return held; });
  RawClient client(service.port());
  client.send(kGet);
  const std::string partial = kStreamHead + "1\r\nx\r\n";
  EXPECT_EQ(client.read(partial.size()), partial);
  // After the hold the connection closes without the final "0" chunk, so the body stays
  // unfinished.
  EXPECT_EQ(client.readToEnd(), "");
  EXPECT_TRUE(client.closed());
}

TEST(FakeServiceTest, StoppingEndsHoldsAndDelaysAtOnce) {
  // The empty second piece is there to carry the delay: "x" goes out first, then the reply stalls.
  Reply stalled = Reply::stream({"x", ""});
  stalled.pieces[1].delayBefore = std::chrono::hours(1);
  Reply held = Reply::stream({});
  held.holdFor = std::chrono::hours(1);
  // Held by pointer so the service can be destroyed while the clients are still open to observe
  // it.
  auto service = std::make_unique<FakeService>(
      [&](const RecordedRequest& r) { return r.target == "/held" ? held : stalled; });
  RawClient a(service->port());
  RawClient b(service->port());
  // Sends nothing, which covers a connection still waiting for its first request when the service
  // stops.
  RawClient idle(service->port());
  a.send(kGet);
  b.send("GET /held HTTP/1.1\r\n\r\n");
  const std::string partial = kStreamHead + "1\r\nx\r\n";
  // Reading both partial replies first makes sure the two handlers have started before the service
  // is stopped.
  EXPECT_EQ(a.read(partial.size()), partial);
  EXPECT_EQ(b.read(kStreamHead.size()), kStreamHead);
  service.reset();  // would hang for an hour if a wait ignored the stop
  // Stopping must not add the final chunk, or a cut reply would pass for a complete one.
  EXPECT_EQ(a.readToEnd(), "");
  EXPECT_TRUE(a.closed());
  EXPECT_EQ(b.readToEnd(), "");
  EXPECT_TRUE(b.closed());
  EXPECT_EQ(idle.readToEnd(), "");
  EXPECT_TRUE(idle.closed());
}

TEST(FakeServiceTest, GzipCompressInflatesBack) {
  const std::string text = "data: {\"choices\":[]}\n\n" + std::string(1000, 'z');
  const std::string packed = gzipCompress(text);
  ASSERT_GE(packed.size(), 2u);
  EXPECT_EQ(packed.substr(0, 2), "\x1f\x8b");
  z_stream stream{};
  // 31 is the largest window, 15 bits, plus 16, which makes zlib accept the gzip format alone.
  ASSERT_EQ(inflateInit2(&stream, 31), Z_OK);
  // The 16 spare bytes let output that is too long show up as a mismatch.
  std::string out(text.size() + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // Z_STREAM_END in a single call also means that the checksum and length in the gzip trailer
  // matched.
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  EXPECT_EQ(out, text);
}

}  // namespace
}  // namespace ruvo::test
