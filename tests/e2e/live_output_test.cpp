// The answer is shown as it streams: each piece reaches whoever reads ruvo's output before the
// service sends the next one. The service holds the rest of the reply back until the reader has
// seen the piece before it, so a client that kept a piece waiting (for the next receive, for more
// pieces to fill a buffer, for the end of the stream) waits for ever and the run hits its limit.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "tls_front.h"

namespace ruvo::test {
namespace {

using namespace std::chrono_literals;

std::string shellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class LiveOutputTest : public E2eTest {};

TEST_F(LiveOutputTest, EachPieceIsShownBeforeTheNextIsSent) {
  struct Transport {
    const char* name;
    bool gzip;
    bool http2;
  };
  struct Reader {
    const char* name;
    bool terminal;
  };
  const Transport transports[] = {
      {"plain", false, false}, {"gzip", true, false}, {"HTTP/2", false, true}};
  const Reader readers[] = {{"pipe", false}, {"terminal", true}};
  const std::vector<std::string> events = {contentEvent("\"Satu\""), contentEvent("\" dua\""),
                                           contentEvent("\" tiga\"") + "data: [DONE]\n\n"};
  const std::vector<std::string> seen = {"Satu", "Satu dua"};

  for (const Transport& transport : transports) {
    for (const Reader& reader : readers) {
      SCOPED_TRACE(std::string(transport.name) + " to a " + reader.name);
      if (targetIsWindows() && (reader.terminal || transport.http2)) {
        continue;  // a Linux terminal and a Linux build trusting the test authority
      }
      const std::vector<std::string> parts = transport.gzip ? gzipInParts(events) : events;
      ASSERT_EQ(parts.size(), events.size());
      Reply reply = Reply::stream(parts);
      if (transport.gzip) reply.headers.emplace_back("Content-Encoding", "gzip");
      for (std::size_t i = 1; i < reply.pieces.size(); ++i) reply.pieces[i].held = true;
      service_.setHandler([&](const RecordedRequest&) { return reply; });

      std::unique_ptr<TlsFront> front;
      RunOptions options;
      options.home = home_.path();
      options.limit = 20s;
      if (transport.http2) {
        front = std::make_unique<TlsFront>(service_.port(), TlsFront::Options{});
        ASSERT_TRUE(front->ready());
        writeSettings(home_, front->baseUrl(), "k");
        options.binary = RUVO_TRUSTING_TEST_CA_BINARY;
        options.extraEnv = {"RUVO_TEST_CA_FILE=" + testCertificates().caFile};
      } else {
        useService("k");
      }
      std::string binary = options.binary.empty() ? ruvoBinary() : options.binary;
      std::vector<std::string> args = {"halo"};
      if (reader.terminal) {
        // script gives ruvo a pseudo-terminal as its output and copies what appears on it to us.
        args = {"-qec", shellQuote(binary) + " halo", "/dev/null"};
        options.binary = "/usr/bin/script";
      }
      std::size_t released = 0;
      options.onOut = [&](const std::string& out) {
        while (released < seen.size() && out.find(seen[released]) != std::string::npos) {
          ++released;
          service_.release();
        }
      };

      const RunResult r = runRuvo(args, options);
      EXPECT_FALSE(r.timedOut) << "shown before the run hit its limit: " << r.out;
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, reader.terminal ? "Satu dua tiga\r\n" : "Satu dua tiga\n");
      if (front) {
        ASSERT_TRUE(front->waitForLog(1));
        EXPECT_EQ(front->log().back().alpn, "h2");
      }
    }
  }
}

// "No piece waits" means none waits for the program's own next wait on the network either: a piece
// is shown as soon as it arrives, not when the wait after it ends (a wait lasts up to 200 ms). The
// service lets each piece go once the one before it was seen; the best of several delays from a
// piece's release to its sight stays well under one such wait unless every piece is held back.
TEST_F(LiveOutputTest, APieceIsShownWithoutWaitingForTheNextReceive) {
  constexpr int kPieces = 6;
  std::vector<std::string> events;
  std::vector<std::string> seen;
  std::string shown;
  for (int i = 0; i < kPieces; ++i) {
    const std::string piece = "p" + std::to_string(i) + " ";
    events.push_back(contentEvent("\"" + piece + "\""));
    shown += piece;
    seen.push_back(shown);
  }
  events.back() += "data: [DONE]\n\n";
  Reply reply = Reply::stream(events);
  for (std::size_t i = 1; i < reply.pieces.size(); ++i) reply.pieces[i].held = true;
  service_.setHandler([&](const RecordedRequest&) { return reply; });
  useService("k");

  using Clock = std::chrono::steady_clock;
  std::vector<Clock::duration> delays;
  std::size_t released = 0;  // held pieces let go so far (the first piece is not held)
  Clock::time_point releasedAt;
  RunOptions options;
  options.home = home_.path();
  options.limit = 20s;
  options.onOut = [&](const std::string& out) {
    // Piece `released` is on show: time it from its release, then let the next one go.
    while (released + 1 < seen.size() && out.size() >= seen[released].size()) {
      if (released > 0) delays.push_back(Clock::now() - releasedAt);
      ++released;
      releasedAt = Clock::now();
      service_.release();
    }
  };
  const RunResult r = runRuvo({"halo"}, options);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, shown + "\n");
  ASSERT_FALSE(delays.empty());
  const auto best = *std::min_element(delays.begin(), delays.end());
  const auto bestMs = std::chrono::duration_cast<std::chrono::milliseconds>(best).count();
  EXPECT_LT(bestMs, 100) << "every piece waited for the next receive";
}

}  // namespace
}  // namespace ruvo::test
