// A stand-in for the hosted chat service, for trying ruvo without an account:
//
//   demo_service [--port N] [--fast] [--log-sizes]
//                [--events N [--piece-bytes B] [--full-events] [--chunk-per-event | --held]]
//
// It listens on 127.0.0.1 (a free port unless N is given), prints "PORT <n>" once it is ready,
// streams a friendly answer word by word to every chat request, answers token checks with a fixed
// free-tier status, and runs until SIGTERM or SIGINT. For the benchmarks:
//   --fast         sends the whole answer at once, without the pause a real service has between
//                  words: one large write of a body prepared in memory, with a Content-Length;
//   --log-sizes    prints "BODY <bytes>" to standard error for every request received;
//   --events N     answers every chat request at once with N events instead of the friendly
//                  answer, each carrying B bytes of text (--piece-bytes, default 16), built once
//                  at start;
//   --full-events  makes those events look like a real service's, with id, object, created,
//                  model, the choice's index, the delta's role, logprobs and finish_reason;
//   --chunk-per-event  sends those events as most streaming servers do: each in a chunk of its
//                  own, written on its own, with no pause between them;
//   --held         sends the first of those events at once and each further one (the end marker
//                  included) when a line arrives on standard input, so that a benchmark can time
//                  one piece at a time through the client.

#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fake_service.h"
#include "json_escape.h"

namespace ruvo::demo {
namespace {

using test::FakeService;
using test::Piece;
using test::RecordedRequest;
using test::Reply;

constexpr std::chrono::milliseconds kWordDelay{40};
constexpr std::size_t kMaxEchoWords = 12;

constexpr std::string_view kTokenStatus =
    R"({"valid":true,"key_name":"demo","is_paid_user":false,"monthly_agent_credits":1200,)"
    R"("monthly_agent_limit":5000,"estimated_words":900,"estimated_prompts":42})";

std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr) ++at;
  return at;
}

/// The still-escaped text of a JSON string whose contents start at `start`.
std::string_view escapedString(std::string_view body, std::size_t start) {
  std::size_t end = start;
  while (end < body.size() && body[end] != '"') end += body[end] == '\\' ? 2 : 1;
  return body.substr(start, std::min(end, body.size()) - start);
}

// One open object or array of the request body, with the message fields seen in it so far.
struct Scope {
  bool object = false;
  std::string_view role;
  std::string_view content;
};

/// The content of the last user message, kept JSON-escaped so that it can go back into JSON as it
/// is. The body is ours and well formed, so a scan of strings and brackets is enough.
std::string_view lastQuestion(std::string_view body) {
  std::vector<Scope> open;
  std::string_view key;
  std::string_view question;
  for (std::size_t at = 0; at < body.size(); ++at) {
    const char c = body[at];
    if (c == '{' || c == '[') {
      open.push_back(Scope{c == '{', {}, {}});
    } else if ((c == '}' || c == ']') && !open.empty()) {
      if (open.back().object && open.back().role == "user") question = open.back().content;
      open.pop_back();
    } else if (c == '"') {
      const std::string_view text = escapedString(body, at + 1);
      at += text.size() + 1;
      if (skipBlanks(body, at + 1) < body.size() && body[skipBlanks(body, at + 1)] == ':') {
        key = text;
      } else if (!open.empty() && open.back().object) {
        if (key == "role") open.back().role = text;
        if (key == "content") open.back().content = text;
      }
    }
  }
  return question;
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

/// The answer's words, each already escaped for a JSON string.
std::vector<std::string> answerWords(std::string_view question) {
  std::vector<std::string> words = splitWords(
      "Halo! Saya asisten demo Ruvo AI, dan saya berjalan di komputer kamu sendiri. Kamu "
      "bertanya:");
  std::vector<std::string> echo = splitWords(question);
  if (echo.empty()) echo = {"(pertanyaan", "kosong)"};
  if (echo.size() > kMaxEchoWords) {
    echo.resize(kMaxEchoWords);
    echo.back() += "…";
  }
  echo.front() = "“" + echo.front();
  echo.back() += "”.";
  words.insert(words.end(), echo.begin(), echo.end());
  for (std::string& word : splitWords(
           "Pertanyaan yang bagus! Ini jawaban contoh dari layanan demo, jadi belum ada model "
           "sungguhan di baliknya. Coba juga \\\"ruvo token\\\" untuk melihat status token "
           "kamu.")) {
    words.push_back(std::move(word));
  }
  return words;
}

/// One event line pair carrying `content` (already escaped for a JSON string).
std::string event(std::string_view content, bool full) {
  if (!full)
    return R"(data: {"choices":[{"delta":{"content":")" + std::string(content) + "\"}}]}\n\n";
  return R"(data: {"id":"chatcmpl-8Zq3rT5uVw7xY9aB1cD2eF3gH4","object":"chat.completion.chunk",)"
         R"("created":1718000000,"model":"ruvo-demo-2024-07-18","choices":[{"index":0,)"
         R"("delta":{"role":"assistant","content":")" +
         std::string(content) + R"("},"logprobs":null,"finish_reason":null}]})" + "\n\n";
}

/// How the events of a reply go out.
enum class Pacing {
  kOneBody,        ///< the whole body at once, with a Content-Length
  kChunkPerEvent,  ///< a chunk for each event, each written on its own
  kHeld,           ///< a chunk for each event; each after the first waits for a release
};

/// The pieces as they would stream with `delay` between them; with no delay, paced as `pacing`
/// says: the whole body as one piece sent in large writes, as a fast service on a fast link would
/// deliver it, or a chunk for each event.
Reply streamReply(std::vector<std::string> events, std::chrono::milliseconds delay,
                  Pacing pacing = Pacing::kOneBody) {
  events.push_back("data: [DONE]\n\n");
  Reply reply = Reply::stream({});
  if (delay.count() > 0 || pacing != Pacing::kOneBody) {
    for (std::string& e : events) {
      const bool held = pacing == Pacing::kHeld && !reply.pieces.empty();
      reply.pieces.push_back(Piece{std::move(e), delay, held});
    }
    return reply;
  }
  std::string body;
  for (const std::string& e : events) body += e;
  reply.pieces.push_back(Piece{std::move(body), {}});
  reply.contentLength = true;
  return reply;
}

Reply chatReply(const RecordedRequest& request, std::chrono::milliseconds wordDelay) {
  const std::vector<std::string> words = answerWords(lastQuestion(request.body));
  std::vector<std::string> events;
  for (std::size_t i = 0; i < words.size(); ++i) {
    events.push_back(event(i + 1 < words.size() ? words[i] + " " : words[i], false));
  }
  return streamReply(std::move(events), wordDelay);
}

/// `count` events of `pieceBytes` bytes of text each: ordinary prose, line breaks and quotes
/// included, cut into pieces of equal length.
Reply benchReply(std::size_t count, std::size_t pieceBytes, bool full, Pacing pacing) {
  static constexpr std::string_view kProse =
      "Menabung itu soal kebiasaan, bukan soal besar kecilnya gaji. Sisihkan dulu sebagian kecil "
      "di awal bulan, lalu catat pengeluaran selama seminggu.\n\nKalau ada \"bocor halus\" "
      "seperti jajan kopi setiap hari, kurangi pelan-pelan. ";
  std::vector<std::string> events;
  events.reserve(count);
  std::string text;
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    text.clear();
    for (std::size_t n = 0; n < pieceBytes; ++n, at = (at + 1) % kProse.size()) {
      text += kProse[at];
    }
    events.push_back(event(test::jsonEscaped(text), full));
  }
  return streamReply(std::move(events), {}, pacing);
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

struct Options {
  int port = 0;
  bool fast = false;
  bool logSizes = false;
  std::size_t events = 0;  ///< 0: the friendly answer
  std::size_t pieceBytes = 16;
  bool fullEvents = false;
  Pacing pacing = Pacing::kOneBody;
};

Reply answer(const RecordedRequest& request, const Options& options, const Reply* prepared) {
  if (options.logSizes) std::fprintf(stderr, "BODY %zu\n", request.body.size());
  const std::string_view path =
      std::string_view(request.target)
          .substr(0, std::min(request.target.find('?'), request.target.size()));
  if (request.method == "POST" && endsWith(path, "/chat/completions")) {
    if (prepared != nullptr) return *prepared;
    return chatReply(request, options.fast ? std::chrono::milliseconds{0} : kWordDelay);
  }
  if (request.method == "GET" && endsWith(path, "/tokens/check")) {
    return Reply::plain(200, std::string(kTokenStatus));
  }
  return Reply::plain(404, R"({"error":{"message":"Layanan demo tidak mengenal )" +
                               test::jsonEscaped(request.method + " " + std::string(path)) +
                               "\"}}");
}

bool parsePort(const char* text, int& port) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < 0 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

bool parseCount(const char* text, std::size_t& count) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || value > 100'000'000) return false;
  count = static_cast<std::size_t>(value);
  return true;
}

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--fast") {
      options.fast = true;
    } else if (arg == "--log-sizes") {
      options.logSizes = true;
    } else if (arg == "--full-events") {
      options.fullEvents = true;
    } else if (arg == "--chunk-per-event") {
      options.pacing = Pacing::kChunkPerEvent;
    } else if (arg == "--held") {
      options.pacing = Pacing::kHeld;
    } else if (arg == "--port" && hasValue) {
      if (!parsePort(argv[++i], options.port)) return false;
    } else if (arg == "--events" && hasValue) {
      if (!parseCount(argv[++i], options.events)) return false;
    } else if (arg == "--piece-bytes" && hasValue) {
      if (!parseCount(argv[++i], options.pieceBytes)) return false;
    } else {
      return false;
    }
  }
  return true;
}

int run(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: demo_service [--port N] [--fast] [--log-sizes] [--events N "
                 "[--piece-bytes B] [--full-events] [--chunk-per-event | --held]]\n");
    return 2;
  }
  // Blocked before the service starts its threads, so only sigwait below ever sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::shared_ptr<const Reply> prepared;
  if (options.events > 0) {
    // The handler hands out a copy of the prepared reply for every request. Freed memory kept in
    // one heap (no per-thread arenas, no mmap for large blocks, no trimming) lets each copy land
    // in pages already mapped: tens of megabytes in fresh pages cost far more in page faults than
    // the copy itself, and would slow every client's wall time.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    prepared = std::make_shared<const Reply>(
        benchReply(options.events, options.pieceBytes, options.fullEvents, options.pacing));
  }
  FakeService service(
      [options, prepared](const RecordedRequest& r) { return answer(r, options, prepared.get()); },
      options.port);
  if (service.port() == 0) return 1;
  std::printf("PORT %d\n", service.port());
  std::fflush(stdout);
  if (options.pacing == Pacing::kHeld) {
    // Ends with the process; the service outlives every line it could act on.
    std::thread([&service] {
      for (int c; (c = std::getchar()) != EOF;) {
        if (c == '\n') service.release();
      }
    }).detach();
  }
  int received = 0;
  sigwait(&stopSignals, &received);
  return 0;
}

}  // namespace
}  // namespace ruvo::demo

int main(int argc, char** argv) { return ruvo::demo::run(argc, argv); }
