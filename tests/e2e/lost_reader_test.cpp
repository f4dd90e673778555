// A reader that goes away ends the run, as for any Unix tool: `ruvo "..." | head -c 5` must not
// keep the service generating (and billing) an answer nobody will read. Sockets never end it.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "e2e_fixture.h"

namespace ruvo::test {
namespace {

using namespace std::chrono_literals;

// A long answer: a piece every 50 ms for 20 s, far longer than any run here may take.
Reply longAnswer() {
  std::vector<std::string> events;
  for (int i = 0; i < 400; ++i) events.push_back(contentEvent("\"potongan \""));
  Reply reply = Reply::stream(events);
  for (Piece& piece : reply.pieces) piece.delayBefore = 50ms;
  return reply;
}

// One piece, then nothing for a minute while the connection stays open.
Reply stalledAnswer() {
  Reply reply = Reply::stream({contentEvent("\"awal\"")});
  reply.holdFor = 60s;
  return reply;
}

class LostReaderTest : public E2eTest {
 protected:
  // Waits, bounded, for the service to see connection `number` closed.
  bool connectionClosed(int number) {
    for (int i = 0; i < 100 && !service_.closedAt(number); ++i) std::this_thread::sleep_for(50ms);
    return service_.closedAt(number).has_value();
  }
};

// A long answer, a piece every 50 ms for 20 s; the reader leaves after five bytes. The run ends at
// the next piece, whether SIGPIPE came in with its default action, ignored or blocked, and the
// service sees the connection close while its answer would still go on for seconds.
TEST_F(LostReaderTest, AReaderThatLeavesEndsTheAnswer) {
  service_.setHandler([&](const RecordedRequest&) { return longAnswer(); });
  useService("k");

  const struct {
    const char* name;
    bool ignored;
    bool blocked;
  } parents[] = {{"SIGPIPE with its default action", false, false},
                 {"SIGPIPE inherited as ignored", true, false},
                 {"SIGPIPE inherited as blocked", false, true}};
  for (const auto& parent : parents) {
    SCOPED_TRACE(parent.name);
    const std::size_t requestsBefore = service_.requestCount();
    RunOptions options;
    options.home = home_.path();
    options.limit = 10s;
    options.closeOutAfter = 5;
    options.pipeSignalIgnored = parent.ignored;
    options.pipeSignalBlocked = parent.blocked;
    const RunResult r = runRuvo({"ceritakan"}, options);
    EXPECT_FALSE(r.timedOut) << "the answer went on being received";
    EXPECT_EQ(r.err, "");
    if (targetIsWindows()) {
      EXPECT_EQ(r.exitCode, 1) << "a lost answer never reads as success";
    } else {
      EXPECT_EQ(r.signal, SIGPIPE) << "exit " << r.exitCode;
    }
    ASSERT_EQ(service_.requestCount(), requestsBefore + 1);
    const int connection = service_.requests().back().connection;
    EXPECT_TRUE(connectionClosed(connection)) << "the service still streams to nobody";
  }
}

// The reader leaves while the answer stalls for a minute: the run ends at once, as at a write,
// without waiting for a next piece that may never come, in the one-shot prompt and in the chat.
TEST_F(LostReaderTest, AReaderThatLeavesDuringAStallEndsTheRunAtOnce) {
  if (targetIsWindows()) {
    GTEST_SKIP() << "Windows tells that a pipe's reader has gone only to a write";
  }
  service_.setHandler([&](const RecordedRequest&) { return stalledAnswer(); });
  useService("k");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
  } runs[] = {{"one-shot", {"ceritakan"}, ""}, {"chat", {"chat"}, "ceritakan\n"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const std::size_t requestsBefore = service_.requestCount();
    RunOptions options;
    options.home = home_.path();
    options.limit = 10s;
    options.stdinBytes = run.input;
    options.closeStdin = false;  // the chat waits for its next line, after the answer
    options.closeOutAfterText = "awal";
    const auto started = std::chrono::steady_clock::now();
    const RunResult r = runRuvo(run.args, options);
    std::printf("%s: the reader left during a stall; the run ended after %lld ms\n", run.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()));
    EXPECT_FALSE(r.timedOut) << "the run waited for the stalled answer";
    EXPECT_EQ(r.signal, SIGPIPE) << "exit " << r.exitCode;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(service_.requestCount(), requestsBefore + 1);
    EXPECT_TRUE(connectionClosed(service_.requests().back().connection));
  }
}

// Output that cannot be written ends the run with a failure status, so a script never takes an
// empty file for an answer. A full device fails the first write, and the service sees the
// connection close long before its answer would end. With no output at all the run sends nothing
// (on Linux), whatever the service would do. The chat prints before it sends anything, so it ends
// before it asks.
TEST_F(LostReaderTest, OutputThatCannotBeWrittenEndsTheRunWithAFailureStatus) {
  useService("k");
  const struct {
    const char* name;
    bool closed;
    const char* path;
    Reply reply;
    std::vector<std::string> args;
  } runs[] = {
      {"one-shot, no standard output", true, "", longAnswer(), {"ceritakan"}},
      {"one-shot, no standard output, the answer stalls", true, "", stalledAnswer(), {"ceritakan"}},
      {"one-shot, a full device", false, "/dev/full", longAnswer(), {"ceritakan"}},
      {"chat, no standard output", true, "", longAnswer(), {"chat"}},
      {"chat, a full device", false, "/dev/full", longAnswer(), {"chat"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    service_.setHandler([&](const RecordedRequest&) { return run.reply; });
    const std::size_t requestsBefore = service_.requestCount();
    RunOptions options;
    options.home = home_.path();
    options.limit = 10s;
    options.stdinBytes = run.args[0] == "chat" ? "ceritakan\n" : "";
    options.stdoutClosed = run.closed;
    options.stdoutPath = run.path;
    const auto started = std::chrono::steady_clock::now();
    const RunResult r = runRuvo(run.args, options);
    std::printf("%s: the run ended after %lld ms\n", run.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()));
    EXPECT_FALSE(r.timedOut) << "the answer went on being received";
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.outBytes, 0u);
    // Under wine a program started without standard output is handed one that fails at the
    // first write: it cannot know at start, and ends at its first piece.
    if ((run.closed && !targetIsWindows()) || run.args[0] == "chat") {
      EXPECT_EQ(service_.requestCount(), requestsBefore);
      continue;
    }
    ASSERT_EQ(service_.requestCount(), requestsBefore + 1);
    EXPECT_TRUE(connectionClosed(service_.requests().back().connection))
        << "the service still streams to nobody";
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
