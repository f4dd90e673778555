#include "client/chat_stream.h"

#include <new>

#include "base/console.h"
#include "client/answer_stream.h"
#include "client/bounded_body.h"
#include "client/error_reply.h"
#include "http/http.h"

namespace ruvo::client {
namespace {

// Routes the reply: a 200 body into the answer stream, any other body into memory (bounded). The
// answer's pieces are printed in one write for each time the exchange is about to wait.
class ChatSink : public http::Sink {
 public:
  ChatSink(AnswerStream& answer, console::ShownPieces& pieces) : answer_(answer), pieces_(pieces) {}
  bool onStatus(long status) override {
    status_ = status;
    return true;
  }
  bool onBody(std::string_view bytes) override {
    if (status_ != 200) return errorBody_.append(bytes);
    try {
      return answer_.feed(bytes);
    } catch (const std::bad_alloc&) {
      memoryRanOut_ = true;  // the answer ends here, as if the connection had dropped
      return false;
    }
  }
  void flush() override { pieces_.flush(); }
  const std::string& errorBody() const { return errorBody_.bytes(); }
  bool memoryRanOut() const { return memoryRanOut_; }

 private:
  AnswerStream& answer_;
  console::ShownPieces& pieces_;
  long status_ = 0;
  BoundedBody errorBody_;
  bool memoryRanOut_ = false;
};

void reportServiceError(const std::string& message) {
  console::printf("\n[Kendala: %s]\n", {console::shown(message)});
}

void reportRefusal(long status, const std::string& body) {
  if (const std::string message = errorReplyMessage(body); !message.empty()) {
    reportServiceError(message);
  } else {
    console::printf("\n[Error %d: %s]\n", {std::int64_t{status}, console::shown(body)});
  }
}

// A whole answer (the end marker or a finish reason came) ends with one line end. One that broke
// off, that ended before the service said it was done, or that the service itself ended with an
// error, ends with a failure line instead (its leading line feed ends the answer's line),
// so a fragment never passes for an answer.
void reportAnswerEnd(const http::Outcome& outcome, const AnswerStream& answer, bool memoryRanOut) {
  if (memoryRanOut) {
    console::print("\n[Error: jawaban terputus: memori tidak cukup]\n");
  } else if (!answer.serviceError().empty()) {
    reportServiceError(answer.serviceError());
  } else if (answer.lineTooLong()) {
    console::print("\n[Error: jawaban terputus: baris jawaban melebihi 65535 byte]\n");
  } else if (!outcome.bodyCut.empty()) {
    console::printf("\n[Koneksi gagal: jawaban terputus: %v]\n", {outcome.bodyCut});
  } else if (answer.unfinished()) {
    // A door in front of the service (a proxy, a load balancer) may end a lost stream cleanly.
    console::print(
        "\n[Error: jawaban terputus: aliran berakhir sebelum layanan menyatakan jawaban "
        "selesai]\n");
  } else {
    console::printLine();
  }
}

std::string exchangeAndReport(const config::Config& cfg, const std::vector<ChatMessage>& history,
                              AnswerUse use) {
  console::ShownPieces pieces;
  AnswerStream answer([&pieces](std::string_view piece) { pieces.add(piece); },
                      use == AnswerUse::kReturn);
  ChatSink sink(answer, pieces);
  const http::Outcome outcome = http::exchange(chatRequest(cfg, history), sink);
  switch (outcome.kind) {
    case http::Outcome::Kind::kCannotBuild:
      console::printf("\n[Error: %v]\n", {outcome.description});
      return {};
    case http::Outcome::Kind::kNoReply:
      console::printf("\n[Koneksi gagal: %v]\n", {outcome.description});
      return {};
    case http::Outcome::Kind::kReplied:
      break;
  }
  if (outcome.status != 200) {
    reportRefusal(outcome.status, sink.errorBody());
    return {};
  }
  if (!sink.memoryRanOut()) answer.finish();
  pieces.flush();
  reportAnswerEnd(outcome, answer, sink.memoryRanOut());
  return answer.takeText();
}

}  // namespace

std::string streamChat(const config::Config& cfg, const std::vector<ChatMessage>& history,
                       AnswerUse use) {
  try {
    return exchangeAndReport(cfg, history, use);
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the body (a huge history to encode, the answer to hand back): the
    // exchange ends as a failed read would, and the caller gets the empty text.
    return {};
  }
}

}  // namespace ruvo::client
