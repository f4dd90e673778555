// The answer is shown as it streams: each piece reaches whoever reads ruvo's output before the
// service sends the next one. The service holds the rest of the reply back until the reader has
// seen the piece before it, so a client that kept a piece waiting (for the next receive, for more
// pieces to fill a buffer, for the end of the stream) waits for ever and the run hits its limit.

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

}  // namespace
}  // namespace ruvo::test
