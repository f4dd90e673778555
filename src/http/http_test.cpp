/*
 * Runs whole exchanges against scripted local servers and compares three views of each: what the
 * server recorded, what the sink was handed and what the outcome reports. Small helpers build the
 * requests and replies, and tables vary one aspect at a time. Servers that must outlast a limit
 * hold for 30 seconds, far beyond the request's own timeout, so a limit that fails to act shows up
 * in the result or the time taken. The transfer settings and the automatic proxy answer are
 * overrides outside the exchange, so a test that installs one has to put the default back.
 */
#include "http/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_service.h"
#include "http/system_proxy.h"
#include "http/transfer.h"
#include "sockets.h"
#include "table.h"

namespace ruvo::http {
namespace {

using namespace std::chrono_literals;
using test::closedPort;
using test::FakeService;
using test::Piece;
using test::RecordedRequest;
using test::Reply;
using Kind = Outcome::Kind;

// Records what it is handed; can stop the transfer at the status or after some body pieces.
class RecordingSink : public Sink {
 public:
  // The status is recorded before the stop is answered, so a test that stops here can still check
  // it.
  bool onStatus(long status) override {
    statuses.push_back(status);
    return !stopAtStatus;
  }
  bool onBody(std::string_view bytes) override {
    body.append(bytes);
    // The call that reaches the limit is the one that stops: with a limit of 1 the first piece is
    // recorded and then answered with false, since 1 < 1 does not hold.
    return ++bodyCalls < stopAfterBodyCalls;
  }

  bool stopAtStatus = false;
  // The cast of -1 gives the largest size_t, a count no test reaches, so by default the sink takes
  // the whole body.
  std::size_t stopAfterBodyCalls = static_cast<std::size_t>(-1);
  std::vector<long> statuses;
  std::string body;
  std::size_t bodyCalls = 0;
};

Request post(std::string url, std::string body = R"({"model":"m"})") {
  Request request;
  request.method = "POST";
  request.url = std::move(url);
  // The order matters beyond the header test: the line break test overwrites headers[1] and
  // expects it to be Authorization.
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-test"}};
  request.body = std::move(body);
  // Replaces the request's default of two minutes, so an exchange that hangs ends within the
  // test's patience.
  request.timeout = 10s;
  return request;
}

Request get(std::string url) {
  Request request;
  request.method = "GET";
  request.url = std::move(url);
  request.timeout = 10s;
  return request;
}

// Compares names in their exact case and gives the number of headers when the name is absent, so
// check for presence before trusting the index.
std::size_t headerIndex(const RecordedRequest& request, std::string_view name) {
  const auto it = std::find_if(request.headers.begin(), request.headers.end(),
                               [&](const auto& header) { return header.first == name; });
  return static_cast<std::size_t>(it - request.headers.begin());
}

Request withHeaders(Request request, std::vector<std::pair<std::string, std::string>> headers) {
  request.headers = std::move(headers);
  return request;
}

TEST(HttpExchange, SendsTheCallersHeadersInOrderAndNoAcceptOrExpect) {
  const struct {
    const char* name;
    Request request;  ///< its url is the path under the service's base address
    std::string target;
  } cases[] = {
      {"post", post("/chat/completions"), "/v1/chat/completions"},
      // Where libcurl would otherwise ask for 100-continue.
      {"post of 1.5 MiB", post("/chat/completions", std::string(1536 * 1024, 'x')),
       "/v1/chat/completions"},
      // "Name:" alone would tell libcurl to drop the header instead of sending it empty.
      {"get with an empty header", withHeaders(get("/dashboard/billing"), {{"X-Empty", ""}}),
       "/v1/dashboard/billing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service([](const RecordedRequest&) { return Reply::plain(200, "{}"); });
    // The row holds only a path, because the service's address is not known until it has started
    // for this row.
    Request request = c.request;
    request.url = service.baseUrl() + request.url;
    RecordingSink sink;
    const Outcome outcome = exchange(request, sink);
    ASSERT_EQ(outcome.kind, Kind::kReplied) << outcome.description;
    ASSERT_EQ(service.requestCount(), 1u);
    const RecordedRequest received = service.requests()[0];
    EXPECT_EQ(received.method, request.method);
    EXPECT_EQ(received.target, c.target);
    std::size_t earliest = 0;  // where the next of the caller's headers may stand
    for (const auto& [name, value] : request.headers) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(received.hasHeader(name));
      EXPECT_EQ(received.header(name), value);
      // Other headers may stand between the caller's. If Content-Type is found at index 3,
      // Authorization passes at 4 or later and fails at 2.
      EXPECT_GE(headerIndex(received, name), earliest) << "out of order";
      earliest = headerIndex(received, name) + 1;
    }
    EXPECT_FALSE(received.hasHeader("Accept"));
    EXPECT_FALSE(received.hasHeader("Expect"));
    // The body has to go out under a Content-Length, not in chunks, even at 1.5 MiB; the length
    // itself is checked below.
    EXPECT_FALSE(received.hasHeader("Transfer-Encoding"));
    EXPECT_FALSE(received.header("User-Agent").empty());
    EXPECT_EQ(received.header("Accept-Encoding"), "gzip");
    if (request.method == "GET") {
      EXPECT_FALSE(received.hasHeader("Content-Length"));
    } else {
      EXPECT_EQ(received.header("Content-Length"), std::to_string(request.body.size()));
    }
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two bodies of 1.5 MiB; the
    // message gives only the received size.
    EXPECT_TRUE(received.body == request.body)
        << "body of " << received.body.size() << " bytes differs";
  }
}

Reply withHeader(Reply reply, std::string name, std::string value) {
  reply.headers.emplace_back(std::move(name), std::move(value));
  return reply;
}

// The bytes bring their own status line and headers, which lets a case put interim blocks before
// the answer.
Reply raw(std::string bytes) {
  Reply reply;
  reply.raw = true;
  reply.pieces.push_back(Piece{std::move(bytes)});
  return reply;
}

// The gzip row spells the encoding "GZip" because the client compares it without regard to letter
// case. The rows with interim replies expect only the final status to reach the sink.
TEST(HttpExchange, DeliversStatusOnceAndTheDecodedBody) {
  const struct {
    const char* name;
    Reply reply;
    long status;
    std::string body;
  } cases[] = {
      {"plain", Reply::plain(200, R"({"ok":true})"), 200, R"({"ok":true})"},
      {"error status", Reply::plain(401, R"({"error":"no"})"), 401, R"({"error":"no"})"},
      {"chunked pieces", Reply::stream({"data: a\n\n", "data: b\n\n"}), 200,
       "data: a\n\ndata: b\n\n"},
      {"empty body", Reply::plain(200, ""), 200, ""},
      {"no content", Reply::plain(204, ""), 204, ""},
      {"gzip",
       withHeader(Reply::plain(200, test::gzipCompress("unpacked text")), "Content-Encoding",
                  "GZip"),
       200, "unpacked text"},
      // A redirect without a location is an ordinary reply.
      {"redirect without location", Reply::plain(302, "moved"), 302, "moved"},
      {"interim replies first",
       raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
           "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
       200, "ok"},
      // An interim block's headers are its own: its lengths do not conflict with the answer's.
      {"an interim block with two lengths",
       raw("HTTP/1.1 103 Early Hints\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"
           "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
       200, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service([&](const RecordedRequest&) { return c.reply; });
    RecordingSink sink;
    const Outcome outcome = exchange(post(service.baseUrl() + "/chat/completions"), sink);
    EXPECT_EQ(outcome.kind, Kind::kReplied) << outcome.description;
    EXPECT_EQ(outcome.status, c.status);
    // Comparing the whole vector checks the value and the number of calls together: a reported 100
    // or 103, or a repeated 200, would make it longer.
    EXPECT_EQ(sink.statuses, std::vector<long>{c.status});
    EXPECT_EQ(sink.body, c.body);
    EXPECT_EQ(outcome.bodyCut, "");
    EXPECT_EQ(service.requestCount(), 1u);
  }
}

// The client decodes only the gzip it asked for itself: a caller that names its own encoding gets
// the body as sent, and the request carries the caller's Accept-Encoding alone, on every hop.
TEST(HttpExchange, ACallersOwnAcceptEncodingIsSentAloneAndTheBodyIsLeftAsSent) {
  // The body is expected byte for byte in this packed form; seeing "unpacked text" instead would
  // mean the client had decoded it.
  const std::string packed = test::gzipCompress("unpacked text");
  FakeService service([&](const RecordedRequest& request) {
    // The 307 makes every pass send two requests, so the caller's header is checked on the
    // redirected one as well.
    if (request.target == "/v1/first")
      return withHeader(Reply::plain(307, ""), "Location", "/v1/x");
    return withHeader(Reply::plain(200, packed), "Content-Encoding", "gzip");
  });
  // The empty value is a case of its own: the client looks only for the header's name, so even an
  // empty one turns off its own gzip request and the decoding.
  for (const char* asked : {"gzip", "identity", ""}) {
    SCOPED_TRACE(asked);
    RecordingSink sink;
    const Outcome outcome = exchange(
        withHeaders(get(service.baseUrl() + "/first"), {{"accept-encoding", asked}}), sink);
    ASSERT_EQ(outcome.kind, Kind::kReplied) << outcome.description;
    EXPECT_TRUE(sink.body == packed) << "the body was decoded";
    const std::vector<RecordedRequest> requests = service.requests();
    // The service lives through all three passes and its record grows from 2 to 4 to 6 requests,
    // so this pass's pair is the last two.
    ASSERT_GE(requests.size(), 2u);
    for (const RecordedRequest& request : {requests[requests.size() - 2], requests.back()}) {
      EXPECT_EQ(std::count_if(request.headers.begin(), request.headers.end(),
                              [](const auto& header) {
                                // Recorded names are compared in exact case, so both spellings are
                                // counted: the caller's lower-case one and the one the client
                                // would add by itself.
                                return header.first == "Accept-Encoding" ||
                                       header.first == "accept-encoding";
                              }),
                1);
      EXPECT_EQ(request.header("accept-encoding"), asked);
    }
  }
}

TEST(HttpExchange, SinkStopEndsTheTransferAndLeavesThePoolUsable) {
  FakeService service;
  for (const bool atStatus : {true, false}) {
    SCOPED_TRACE(atStatus ? "stop at status" : "stop at first body piece");
    // If the stop were ignored, the second piece would arrive and the hold would run into the
    // time limit.
    service.setHandler([](const RecordedRequest&) {
      // The first piece arrives at once, so a sink that stops on the body has something to stop at
      // before the later pieces.
      Reply reply = Reply::stream({"data: first\n\n"});
      reply.pieces.push_back(Piece{"data: second\n\n", 100ms});
      reply.holdFor = 30s;
      return reply;
    });
    RecordingSink sink;
    sink.stopAtStatus = atStatus;
    // Set in both passes, but without effect when the sink stops at the status, because onBody is
    // then not called.
    sink.stopAfterBodyCalls = 1;
    const Outcome outcome = exchange(post(service.baseUrl() + "/chat/completions"), sink);
    EXPECT_EQ(outcome.kind, Kind::kReplied) << outcome.description;
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(sink.bodyCalls, atStatus ? 0u : 1u);
    EXPECT_EQ(sink.body, atStatus ? "" : "data: first\n\n");
    EXPECT_EQ(outcome.bodyCut, "") << "the sink's own stop is no cut";

    // The same service now answers plainly. The next exchange must see only "again", with nothing
    // left over from the transfer that was stopped.
    service.setHandler([](const RecordedRequest&) { return Reply::plain(200, "again"); });
    RecordingSink next;
    EXPECT_EQ(exchange(post(service.baseUrl() + "/chat/completions"), next).kind, Kind::kReplied);
    EXPECT_EQ(next.body, "again");
  }
}

TEST(HttpExchange, ClosedPortIsNoReply) {
  const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x";
  RecordingSink sink;
  const Outcome outcome = exchange(post(url), sink);
  EXPECT_EQ(outcome.kind, Kind::kNoReply);
  // Only the start of the description is fixed. The cause after it is worded by the transfer, so
  // the test asks just that there is one.
  const std::string prefix = "Post \"" + url + "\": ";
  EXPECT_EQ(outcome.description.substr(0, prefix.size()), prefix) << outcome.description;
  EXPECT_GT(outcome.description.size(), prefix.size()) << "no cause given";
  EXPECT_TRUE(sink.statuses.empty());
}

TEST(HttpExchange, TimeLimitBeforeHeadersIsNoReplyAndMidBodyEndsTheBody) {
  FakeService service;
  service.setHandler([](const RecordedRequest&) {
    Reply reply;
    reply.raw = true;
    // The delay stands before the status line itself, so at 300 ms no header has arrived and the
    // failure has to be kNoReply.
    reply.pieces.push_back(Piece{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 30s});
    return reply;
  });
  Request request = post(service.baseUrl() + "/chat/completions");
  request.timeout = 300ms;
  RecordingSink beforeHeaders;
  const Outcome silent = exchange(request, beforeHeaders);
  EXPECT_EQ(silent.kind, Kind::kNoReply);
  EXPECT_EQ(silent.description.rfind("Post \"" + request.url + "\": ", 0), 0u)
      << silent.description;
  EXPECT_TRUE(beforeHeaders.statuses.empty());

  service.setHandler([](const RecordedRequest&) {
    // Here the head and one piece arrive before the server goes quiet. The status and those bytes
    // stay delivered, and the timeout is reported in bodyCut instead of as a missing reply.
    Reply reply = Reply::stream({"data: first\n\n"});
    reply.holdFor = 30s;
    return reply;
  });
  RecordingSink midBody;
  const Outcome cut = exchange(request, midBody);
  EXPECT_EQ(cut.kind, Kind::kReplied) << cut.description;
  EXPECT_EQ(cut.status, 200);
  EXPECT_EQ(midBody.body, "data: first\n\n");
  EXPECT_EQ(cut.bodyCut.rfind("Post \"" + request.url + "\": ", 0), 0u) << cut.bodyCut;
  // "timed out" does not occur in the message HopReply gives for its own deadline check, so the
  // cause has to come from the transfer waiting on the network.
  EXPECT_NE(cut.bodyCut.find("timed out"), std::string::npos) << cut.bodyCut;
}

// The connect limit ends a connection attempt that the server never answers, long before the
// overall limit would.
TEST(HttpExchange, AConnectionThatNeverCompletesEndsAtTheConnectLimit) {
  test::FullListener full;
  ASSERT_NE(full.port(), 0);
  TransferSettings settings;
  settings.connectLimit = 300ms;
  // The shortened limit applies to later exchanges too until it is set back below, so nothing
  // between the two calls may return early; an ASSERT there would leave it in force.
  setTransferSettingsForTesting(settings);
  Request request = post("http://127.0.0.1:" + std::to_string(full.port()) + "/chat/completions");
  request.timeout = 5s;
  RecordingSink sink;
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = exchange(request, sink);
  const auto took = std::chrono::steady_clock::now() - start;
  setTransferSettingsForTesting({});
  EXPECT_EQ(outcome.kind, Kind::kNoReply);
  EXPECT_EQ(outcome.description.rfind("Post \"" + request.url + "\": ", 0), 0u)
      << outcome.description;
  // libcurl counts the limit on its own millisecond clock, which can end a fraction of a
  // millisecond early on ours.
  EXPECT_GE(took, 290ms);
  // Two seconds lies between the connect limit of 300 ms and the overall limit of 5 s, so
  // finishing below it shows which of the two ended the attempt.
  EXPECT_LT(took, 2s) << outcome.description;
  EXPECT_TRUE(sink.statuses.empty());
}

// The tests above shorten the limits; what the program ships with is only seen here.
TEST(HttpExchange, ShipsItsOwnConnectAndHandshakeLimits) {
  EXPECT_EQ(TransferSettings{}.connectLimit, 30s);
  EXPECT_EQ(TransferSettings{}.tlsHandshakeLimit, 10s);
}

// The first body is read to its end, which is what leaves its connection free for the second
// exchange.
TEST(HttpExchange, NextExchangeReusesTheConnection) {
  FakeService service([](const RecordedRequest&) { return Reply::stream({"data: x\n\n"}); });
  for (int turn = 0; turn < 2; ++turn) {
    RecordingSink sink;
    ASSERT_EQ(exchange(post(service.baseUrl() + "/chat/completions"), sink).kind, Kind::kReplied);
  }
  const std::vector<RecordedRequest> requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Compares the connection each request was recorded on; two different values would mean that the
  // second exchange had opened its own.
  EXPECT_EQ(requests[0].connection, requests[1].connection);
}

// The kinds differ by where a URL fails. A blank in the host or a control character stops the
// parse, so nothing is tried and the text starts with "parse". An ftp or missing scheme passes
// that step and fails on sending, so the text starts with the operation. A password in the URL is
// shown as "***" in either case.
TEST(HttpExchange, DescriptionsQuoteTheUrlAndCanLeaveTheQueryOut) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x";
  const struct {
    Request request;
    bool hideQuery;
    Kind kind;
    std::string description;  ///< the whole description, or its start for a libcurl cause
  } cases[] = {
      {post("http://a b/v1?api_key=SECRET"), true, Kind::kCannotBuild,
       R"(parse "http://a b/v1": invalid character " " in host name)"},
      {post("http://u:pw@h/v1\t?api_key=SECRET"), true, Kind::kCannotBuild,
       R"(parse "http://u:***@h/v1\t": invalid control character in URL)"},
      {post("ftp://h/v1?api_key=SECRET"), true, Kind::kNoReply,
       R"(Post "ftp://h/v1": unsupported protocol scheme "ftp")"},
      {get("?api_key=SECRET"), true, Kind::kNoReply, R"(Get "": unsupported protocol scheme "")"},
      {post(closed + "?api_key=SECRET"), true, Kind::kNoReply, "Post \"" + closed + "\": "},
      {post(closed + "?api_key=SECRET"), false, Kind::kNoReply,
       "Post \"" + closed + "?api_key=SECRET\": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::rowName(c.request.url, c.hideQuery));
    Request request = c.request;
    request.hideQueryInDescriptions = c.hideQuery;
    RecordingSink sink;
    const Outcome outcome = exchange(request, sink);
    EXPECT_EQ(outcome.kind, c.kind);
    // Cutting the actual text to the expected length lets one check serve both full descriptions
    // and mere beginnings, as in the closed port rows.
    EXPECT_EQ(outcome.description.substr(0, c.description.size()), c.description)
        << outcome.description;
    // One row shows the query on purpose, so the search for the secret applies only where hiding
    // was asked for.
    if (c.hideQuery) {
      EXPECT_EQ(outcome.description.find("SECRET"), std::string::npos);
    }
  }
}

TEST(HttpExchange, HeaderValueWithLineBreakIsRefusedUnsent) {
  FakeService service;
  Request request = post(service.baseUrl() + "/chat/completions");
  // Sent as it stands, the CRLF would end the Authorization line and make X-Injected a header of
  // its own.
  request.headers[1].second = "Bearer sk-test\r\nX-Injected: 1";
  RecordingSink sink;
  const Outcome outcome = exchange(request, sink);
  EXPECT_EQ(outcome.kind, Kind::kNoReply);
  EXPECT_EQ(outcome.description,
            "Post \"" + request.url + "\": invalid header field value for \"Authorization\"");
  // The matching description alone could come from a late failure; a count of zero shows that the
  // refusal came before anything reached the service.
  EXPECT_EQ(service.requestCount(), 0u);
}

// A gzip body that never ends: after the header, each piece is the same self-contained deflate
// block of 16 MiB of empty lines, so a few KiB on the wire decode into far more than can be
// handled.
std::vector<Piece> endlessEmptyLines(std::size_t pieces) {
  // One block is compressed once and then copied. Each copy decodes to 16 << 20 = 16,777,216 line
  // feeds, so 300 of them would come to 4,800 MiB.
  std::vector<Piece> out(pieces, Piece{test::deflatePiece(std::string(16 << 20, '\n'), false)});
  // The header belongs to the gzip stream as a whole, so only the first piece gets it; the later
  // blocks carry on the same stream.
  out[0].bytes.insert(0, test::kGzipHeader);
  return out;
}

TEST(HttpExchange, ABodyThatDecodesWithoutEndStopsAtTheTimeLimit) {
  // Built before the request starts, so the compression does not count towards the measured time.
  // The handler refers to it, so it has to be declared before the service and outlive it.
  const std::vector<Piece> pieces = endlessEmptyLines(300);
  FakeService service([&](const RecordedRequest&) {
    Reply reply;
    reply.headers = {{"Content-Encoding", "gzip"}};
    reply.pieces = pieces;
    reply.holdFor = 30s;
    return reply;
  });
  // Counts lines, as the answer stream would read them.
  class LineCounter : public Sink {
   public:
    bool onStatus(long) override { return true; }
    bool onBody(std::string_view bytes) override {
      // Going through every decoded byte gives the sink real work, so the time goes into handling
      // the output and not into waiting for the network.
      lines += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
      return true;
    }
    std::size_t lines = 0;
  } sink;
  Request request = post(service.baseUrl() + "/chat/completions");
  request.timeout = 1s;
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = exchange(request, sink);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.kind, Kind::kReplied) << outcome.description;
  // At least one line shows that decoding had begun, so the limit took effect within the body and
  // not before it.
  EXPECT_GT(sink.lines, 0u);
  // The limit is 1 s and is checked again for each decoded portion handed on, so the overrun stays
  // small; the second second is slack.
  EXPECT_LT(took, 2s) << sink.lines << " lines";
  // "time" matches both wordings, the "time limit exceeded" of the check during decoding and a
  // transfer's "timed out", since either may notice the deadline first.
  EXPECT_NE(outcome.bodyCut.find("time"), std::string::npos) << outcome.bodyCut;
}

}  // namespace
}  // namespace ruvo::http

namespace ruvo::http {
namespace {

// The system's automatic configuration answers every address with `proxies`, with no proxy
// variable set, while it lives.
class AutomaticProxyAnswer {
 public:
  explicit AutomaticProxyAnswer(std::string proxies) {
    for (const char* name :
         {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
      // The value is copied into a string before the variable is removed, because the pointer from
      // getenv need not stay valid after unsetenv.
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
    // The callback holds `this` to record each question, so the object must stay where it is while
    // installed. That is why copying is deleted below.
    setAutomaticProxyForTesting([this, proxies](const std::string& url) {
      asked.push_back(url);
      return platform::AutomaticProxy{platform::AutomaticProxy::Kind::kProxies, proxies, {}, {}};
    });
  }
  ~AutomaticProxyAnswer() {
    // Removed first, since the callback points into this object.
    setAutomaticProxyForTesting({});
    // Only variables that were set are restored. One that was set but empty was saved too, as
    // getenv gives null only for an absent name, and it comes back empty.
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  AutomaticProxyAnswer(const AutomaticProxyAnswer&) = delete;
  AutomaticProxyAnswer& operator=(const AutomaticProxyAnswer&) = delete;

  std::vector<std::string> asked;

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

std::string loopbackProxy(int port) { return "127.0.0.1:" + std::to_string(port); }

// A script's list is followed in order: a proxy that cannot be reached hands the request to the
// next entry; one that answers, whatever it answers, ends the list.
TEST(HttpExchange, TheListOfTheAutomaticConfigurationIsFollowedInOrder) {
  FakeService first{[](const RecordedRequest&) { return Reply::plain(502, "no", "text/plain"); }};
  FakeService second{[](const RecordedRequest&) { return Reply::plain(200, "ok", "text/plain"); }};
  const std::string closed = loopbackProxy(closedPort());
  // Kept apart from the other closed port so that the failure text can show which entry of the
  // list it came from.
  const int lastPort = closedPort();
  const struct {
    const char* name;
    std::string proxies;
    long status;  ///< 0: no reply
    // How many requests each proxy is expected to receive in this row.
    std::size_t first, second;
    // A plain http address is sent to the proxy as an ordinary request. The https row needs a
    // tunnel first, so the first proxy's 502 refuses the tunnel and no reply reaches the caller.
    std::string url = "http://ruvo.test/v1/x";
  } cases[] = {
      {"past the one that refuses", closed + ";" + loopbackProxy(second.port()), 200, 0, 1},
      {"blanks between", closed + "  " + closed + " " + loopbackProxy(second.port()), 200, 0, 1},
      {"an answer ends the list", loopbackProxy(first.port()) + ";" + loopbackProxy(second.port()),
       502, 1, 0},
      {"none reachable: the last one's failure", closed + ";" + loopbackProxy(lastPort), 0, 0, 0},
      {"a refused tunnel ends the list",
       loopbackProxy(first.port()) + ";" + loopbackProxy(second.port()), 0, 1, 0,
       "https://ruvo.test/v1/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both proxies serve all rows, so each row is judged by the increase in their counts.
    const std::size_t firstBefore = first.requestCount(), secondBefore = second.requestCount();
    AutomaticProxyAnswer answer(c.proxies);
    RecordingSink sink;
    const Outcome outcome = exchange(post(c.url), sink);
    EXPECT_EQ(outcome.status, c.status) << outcome.description;
    EXPECT_EQ(first.requestCount() - firstBefore, c.first);
    EXPECT_EQ(second.requestCount() - secondBefore, c.second);
    // The configuration is asked once per exchange, even when several entries of its answer are
    // tried.
    EXPECT_EQ(answer.asked, std::vector<std::string>{c.url});
    // Picks the row where no proxy was reachable. The refused tunnel also has status 0, but there
    // the first proxy did receive a request.
    if (c.status == 0 && c.first == 0) {
      EXPECT_EQ(outcome.kind, Kind::kNoReply);
      // The blank after the number keeps one port from matching the start of a longer one, as 4000
      // would in 40001.
      EXPECT_NE(outcome.description.find("port " + std::to_string(lastPort) + " "),
                std::string::npos)
          << outcome.description;
    }
  }
  // A proxy is given the full address as the target, where a direct request carries only the path.
  EXPECT_EQ(second.requests().back().target, "http://ruvo.test/v1/x");
}

// DIRECT in the list goes direct once the proxies before it cannot be reached. This machine's
// own name resolves to loopback here, so going direct stays on it.
TEST(HttpExchange, DirectInTheListGoesDirect) {
  const std::string name = test::loopbackHostName();
  if (name.empty()) GTEST_SKIP() << "this machine's name is no loopback address here";
  FakeService service{[](const RecordedRequest&) { return Reply::plain(200, "ok", "text/plain"); }};
  // The closed port comes first, so DIRECT is reached only by moving on from a proxy that failed.
  AutomaticProxyAnswer answer(loopbackProxy(closedPort()) + "; DIRECT");
  RecordingSink sink;
  const std::string url = "http://" + name + ":" + std::to_string(service.port()) + "/x";
  const Outcome outcome = exchange(get(url), sink);
  EXPECT_EQ(outcome.status, 200) << outcome.description;
  // The service is not in the proxy list, so a request recorded here must have come directly.
  EXPECT_EQ(service.requestCount(), 1u);
  EXPECT_EQ(answer.asked, std::vector<std::string>{url});
}

}  // namespace
}  // namespace ruvo::http
