// Replies a hostile or broken server can send: small gzip bodies that inflate to gigabytes, answers
// longer than memory, replies that never come. Each run must end by itself with status 0, nothing
// on standard error and bounded memory; the peak memory of each run is printed as a figure.

#include <sys/wait.h>

#include <chrono>
#include <cstdio>

#include "e2e_fixture.h"
#include "gzip_repeat.h"
#include "tls_front.h"

namespace ruvo::test {
namespace {

using namespace std::chrono_literals;
using HostileReplyTest = E2eTest;

constexpr std::size_t kBodyBound = 4 * 1024 * 1024;  // what a kept body is read up to
constexpr std::size_t kTwoGigabytes = 2'000'000'000;
constexpr long kLooseMemoryBoundKb = 100 * 1024;
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer holds freed memory back in quarantine, so its peak says nothing about ours.
constexpr bool kPeakMeansOurs = false;
#else
constexpr bool kPeakMeansOurs = true;
#endif

Reply gzipped(Reply reply, std::string compressed) {
  reply.pieces = {Piece{std::move(compressed)}};
  reply.headers.emplace_back("Content-Encoding", "gzip");
  return reply;
}

// One content event carrying about 16 KB of answer; its content size goes to `contentBytes`.
std::string bulkyEvent(std::size_t& contentBytes) {
  std::string content;
  while (content.size() < 16000) content += "kata ";
  contentBytes = content.size();
  return contentEvent("\"" + content + "\"");
}

RunResult runCounted(const std::vector<std::string>& args, const std::string& home,
                     const std::string& input = "", std::size_t addressSpace = 0) {
  RunOptions options;
  options.home = home;
  options.stdinBytes = input;
  options.keepOut = false;
  options.addressSpace = addressSpace;
  return runRuvo(args, options);
}

void expectQuietEnd(const RunResult& r, const char* what) {
  EXPECT_FALSE(r.timedOut) << what;
  EXPECT_EQ(r.exitCode, 0) << what << ": signal " << r.signal;
  EXPECT_EQ(r.err, "") << what;
  std::printf("%s: peak memory %.1f MB, %zu bytes printed\n", what,
              static_cast<double>(r.peakMemoryKb) / 1024, r.outBytes);
}

TEST_F(HostileReplyTest, GzipBombsAreReadOnlyToTheBodyBound) {
  const std::string bomb = gzipRepeated(std::string(1, '\0'), kTwoGigabytes);
  ASSERT_LT(bomb.size(), 3'000'000u);
  const std::string zeros(kBodyBound, '\0');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Reply reply;
    std::string out;
  } cases[] = {
      {"2 GB gzip bomb on the token check",
       {"token"},
       gzipped(Reply::plain(200, ""), bomb),
       "Respon server: " + zeros + "\n"},
      {"2 GB gzip bomb on a refused chat request",
       {"halo"},
       gzipped(Reply::plain(500, "", "text/html"), bomb),
       "\n[Error 500: " + zeros + "]\n"},
  };
  useService("k");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.setHandler([&](const RecordedRequest&) { return c.reply; });
    RunOptions options;
    options.home = home_.path();
    const RunResult r = runRuvo(c.args, options);
    expectQuietEnd(r, c.name);
    EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes printed";
    if (kPeakMeansOurs) {
      EXPECT_LT(r.peakMemoryKb, kLooseMemoryBoundKb);
    }
  }
}

TEST_F(HostileReplyTest, TheOneShotPromptKeepsNoAnswer) {
  std::size_t pieceBytes = 0;
  const std::string event = bulkyEvent(pieceBytes);
  // About 128 MB of answer, more than the loose bound; the slower sanitizer build reads a part.
  constexpr std::size_t kEvents = kPeakMeansOurs ? 8 * 1024 : 1024;
  service_.setHandler([&](const RecordedRequest&) {
    return gzipped(Reply::stream({}), gzipRepeated(event, event.size() * kEvents));
  });
  useService();
  const RunResult r = runCounted({"halo"}, home_.path());
  expectQuietEnd(r, "one-shot answer of 16 KB events");
  // The repeated events carry no end marker: the answer ends with the line that says so.
  EXPECT_EQ(r.outBytes, pieceBytes * kEvents + kUnfinishedLine.size());
  if (kPeakMeansOurs) {
    EXPECT_LT(r.peakMemoryKb, kLooseMemoryBoundKb);
  }
}

TEST_F(HostileReplyTest, RunningOutOfMemoryEndsTheTurnQuietly) {
  if (!kPeakMeansOurs) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
  if (targetIsWindows()) GTEST_SKIP() << "wine itself cannot start in a 256 MiB address space";
  // The chat keeps each answer for its history, so an endless one must end when memory does.
  std::size_t pieceBytes = 0;
  const std::string event = bulkyEvent(pieceBytes);
  service_.setHandler([&](const RecordedRequest&) {
    return gzipped(Reply::stream({}), gzipRepeated(event, std::size_t{4} << 30));
  });
  useService();
  const RunResult r = runCounted({"chat"}, home_.path(), "halo\n", std::size_t{256} << 20);
  expectQuietEnd(r, "chat answer beyond a 256 MiB address space");
  EXPECT_GT(r.outBytes, std::size_t{64} << 20);
  EXPECT_LT(r.outBytes, std::size_t{1} << 30);
}

TEST_F(HostileReplyTest, ATokenReplyHeldBackFailsAtTheTenSecondLimit) {
  Reply held;
  held.raw = true;
  held.pieces = {Piece{"HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\n{\"valid\":true}", 11s}};
  service_.setHandler([&](const RecordedRequest&) { return held; });
  useService("k");
  const auto start = std::chrono::steady_clock::now();
  const std::string out = runOk({"token"});
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string prefix =
      "Gagal menghubungi server: Get \"" + service_.baseUrl() + "/tokens/check\": ";
  EXPECT_EQ(out.substr(0, prefix.size()), prefix) << out;
  std::printf("token reply held 11 s: ended after %.2f s\n",
              std::chrono::duration<double>(took).count());
  EXPECT_GT(took, 9500ms);
  EXPECT_LT(took, 11000ms);
}

std::string shellQuote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `command` with /bin/sh; standard output, bounded by the command's own limits.
std::string shellOutput(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int raw = ::pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// A server's certificate names itself; libcurl quotes that name when it refuses the certificate,
// so the failure's description carries the server's bytes to the user's terminal.
TEST_F(HostileReplyTest, ACertificateNameCannotDriveTheTerminal) {
  if (targetIsWindows())
    GTEST_SKIP() << "runs a Linux build trusting the test authority, on a terminal";
  const TestCertificates& certificates = testCertificates();
  ASSERT_FALSE(certificates.controlCharactersCert.empty()) << "openssl could not make it";
  TlsFront front(service_.port(), {.controlCharacters = true});
  ASSERT_TRUE(front.ready());
  writeSettings(home_, front.baseUrl(), "k");
  const std::string named = "subject name 'ev\x1b]0;owned\x07il'";
  const std::string inert = "subject name 'ev\xEF\xBF\xBD]0;owned\xEF\xBF\xBDil'";
  for (const char* command : {"hai", "token"}) {
    SCOPED_TRACE(command);
    const std::string run = "HOME=" + shellQuote(home_.path()) +
                            " RUVO_TEST_CA_FILE=" + shellQuote(certificates.caFile) +
                            " timeout 20 " + shellQuote(RUVO_TRUSTING_TEST_CA_BINARY) + " " +
                            command;
    // script gives the program a pseudo-terminal as its standard output.
    int status = -1;
    const std::string onTerminal =
        shellOutput("script -qec " + shellQuote(run) + " /dev/null", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(onTerminal.find(inert), std::string::npos) << onTerminal;
    EXPECT_EQ(onTerminal.find_first_of("\x1b\x07"), std::string::npos);
    // Off a terminal the description keeps its bytes, like every text from outside.
    const std::string piped = shellOutput(run + " 2>&1", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(piped.find(named), std::string::npos) << piped;
  }
  EXPECT_EQ(service_.requestCount(), 0u);
}

// A reply that announces two different lengths has no length to trust: no reply was obtained.
TEST_F(HostileReplyTest, TwoDifferentContentLengthsAreAMalformedReply) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(service_.port());
  const auto reply = [](const std::string& lengths, const std::string& body) {
    Reply raw;
    raw.raw = true;
    raw.pieces = {
        Piece{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + lengths + "\r\n" + body}};
    return raw;
  };
  const std::string token = R"({"valid":false,"error":"kunci dicabut"})";
  const std::string stream = contentEvent("\"halo\"") + "data: [DONE]\n\n";
  const std::string two =
      "Content-Length: " + std::to_string(stream.size()) + "\r\nContent-Length: 0\r\n";
  const std::string listed = "Content-Length: " + std::to_string(token.size()) + ", 5\r\n";
  const std::string cause = "malformed reply: conflicting Content-Length headers ";
  const ReplyCase cases[] = {
      {"chat, two headers", reply(two, stream),
       "\n[Koneksi gagal: Post \"" + origin + "/v1/chat/completions\": " + cause + "\"" +
           std::to_string(stream.size()) + "\" and \"0\"]\n"},
      {"chat, one header listing two", reply(listed, stream),
       "\n[Koneksi gagal: Post \"" + origin + "/v1/chat/completions\": " + cause + "\"" +
           std::to_string(token.size()) + "\" and \"5\"]\n"},
  };
  useService("k");
  expectEachReplyPrints({"halo"}, cases);
  const ReplyCase tokenCases[] = {
      {"token, two headers", reply("Content-Length: 5\r\nContent-Length: 40\r\n", token),
       "Gagal menghubungi server: Get \"" + origin + "/v1/tokens/check\": " + cause +
           "\"5\" and \"40\"\n"},
  };
  expectEachReplyPrints({"token"}, tokenCases);
  // The same length twice is one length.
  service_.setHandler([&](const RecordedRequest&) {
    return reply("Content-Length: " + std::to_string(stream.size()) +
                     "\r\nContent-Length: " + std::to_string(stream.size()) + "\r\n",
                 stream);
  });
  EXPECT_EQ(runOk({"halo"}), "halo\n");
  // An interim (1xx) block's headers are not the answer's: its two lengths leave the answer whole.
  const auto afterEarlyHints = [&](const std::string& body) {
    Reply raw = reply("Content-Length: " + std::to_string(body.size()) + "\r\n", body);
    raw.pieces[0].bytes.insert(
        0,
        "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n");
    return raw;
  };
  service_.setHandler([&](const RecordedRequest&) { return afterEarlyHints(stream); });
  EXPECT_EQ(runOk({"halo"}), "halo\n");
  service_.setHandler([&](const RecordedRequest&) { return afterEarlyHints(token); });
  EXPECT_EQ(runOk({"token"}), "\xE2\x9D\x8C API Key tidak valid: kunci dicabut\n");
}

}  // namespace
}  // namespace ruvo::test
