// A reader that goes away ends the run, as for any Unix tool: `ruvo "..." | head -c 5` must not
// keep the service generating (and billing) an answer nobody will read. Sockets never end it.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e_fixture.h"

namespace ruvo::test {
namespace {

using namespace std::chrono_literals;

class LostReaderTest : public E2eTest {
 protected:
  // Waits, bounded, for the service to see connection `number` closed.
  bool connectionClosed(int number) {
    for (int i = 0; i < 100 && !service_.closedAt(number); ++i) std::this_thread::sleep_for(50ms);
    return service_.closedAt(number).has_value();
  }
};

// A long answer, a piece every 50 ms for 20 s; the reader leaves after five bytes. The run ends at
// the next piece, whether SIGPIPE came in with its default action or ignored, and the service sees
// the connection close while its answer would still go on for seconds.
TEST_F(LostReaderTest, AReaderThatLeavesEndsTheAnswer) {
  std::vector<std::string> events;
  for (int i = 0; i < 400; ++i) events.push_back(contentEvent("\"potongan \""));
  Reply reply = Reply::stream(events);
  for (Piece& piece : reply.pieces) piece.delayBefore = 50ms;
  service_.setHandler([&](const RecordedRequest&) { return reply; });
  useService("k");

  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE inherited as ignored" : "SIGPIPE with its default action");
    const std::size_t requestsBefore = service_.requestCount();
    RunOptions options;
    options.home = home_.path();
    options.limit = 10s;
    options.closeOutAfter = 5;
    options.pipeSignalIgnored = ignored;
    const RunResult r = runRuvo({"ceritakan"}, options);
    EXPECT_FALSE(r.timedOut) << "the answer went on being received";
    EXPECT_EQ(r.err, "");
    if (targetIsWindows()) {
      EXPECT_EQ(r.exitCode, 0);
    } else {
      EXPECT_EQ(r.signal, SIGPIPE) << "exit " << r.exitCode;
    }
    ASSERT_EQ(service_.requestCount(), requestsBefore + 1);
    const int connection = service_.requests().back().connection;
    EXPECT_TRUE(connectionClosed(connection)) << "the service still streams to nobody";
  }
}

// A server that resets the connection while a large request is still being sent: the failed send
// is a failure of the exchange, reported as such, never a SIGPIPE of the socket's.
TEST_F(LostReaderTest, ASocketThatBreaksWhileSendingRaisesNoSignal) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  const int port = bindLoopback(listener, 0);
  ASSERT_NE(port, 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  std::thread resetter([listener] {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    // Part of the body has come: the client is sending when the reset arrives.
    char buffer[16384];
    std::size_t got = 0;
    for (ssize_t n = 1; n > 0 && got < 128 * 1024; got += static_cast<std::size_t>(n)) {
      n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
    }
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  });
  // The model travels in the body: nearly the largest settings file makes a body of about 900 KB,
  // more than the socket takes before the reset arrives.
  writeSettings(home_, "http://127.0.0.1:" + std::to_string(port) + "/v1", "k",
                std::string(900 * 1024, 'm'));
  const RunResult r = run({"halo"});
  resetter.join();
  ::close(listener);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("\n[Koneksi gagal: Post \"http://127.0.0.1:", 0), 0u) << r.out;
}

}  // namespace
}  // namespace ruvo::test
