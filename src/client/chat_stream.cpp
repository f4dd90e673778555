#include "client/chat_stream.h"

#include <chrono>

#include "base/console.h"
#include "base/json_read.h"
#include "base/json_write.h"
#include "client/answer_stream.h"
#include "http/http.h"

namespace ruvo {
namespace {

struct ErrorDetail {
  std::string Message;
};
struct ErrorReply {
  ErrorDetail Error;
};

constexpr std::chrono::seconds kTimeLimit{120};

}  // namespace

template <>
struct json::Binding<ErrorDetail> {
  static const Schema& schema() {
    static const Schema s{{field<&ErrorDetail::Message>("message")}};
    return s;
  }
};
template <>
struct json::Binding<ErrorReply> {
  static const Schema& schema() {
    static const Schema s{{field<&ErrorReply::Error>("error")}};
    return s;
  }
};

std::string encodeChatRequest(const std::string& model, const std::vector<ChatMessage>& history) {
  std::size_t estimate = 64 + model.size();
  for (const ChatMessage& m : history) estimate += m.Content.size() + m.Role.size() + 32;
  std::string body;
  body.reserve(estimate);  // one allocation in the common case, however long the history
  body += "{\"messages\":[";
  for (std::size_t i = 0; i < history.size(); ++i) {
    if (i > 0) body += ',';
    body += "{\"content\":";
    json::appendString(body, history[i].Content);
    body += ",\"role\":";
    json::appendString(body, history[i].Role);
    body += '}';
  }
  body += "],\"model\":";
  json::appendString(body, model);
  body += ",\"stream\":true}";
  return body;
}

namespace {

// Routes the reply: a 200 body into the answer stream, any other body into memory.
class ChatSink : public http::Sink {
 public:
  explicit ChatSink(AnswerStream& answer) : answer_(answer) {}
  bool onStatus(long status) override {
    status_ = status;
    return true;
  }
  bool onBody(std::string_view bytes) override {
    if (status_ == 200) return answer_.feed(bytes);
    errorBody_.append(bytes);
    return true;
  }
  const std::string& errorBody() const { return errorBody_; }

 private:
  AnswerStream& answer_;
  long status_ = 0;
  std::string errorBody_;
};

void reportRefusal(long status, const std::string& body) {
  ErrorReply reply;
  if (json::readJson(body, reply) && !reply.Error.Message.empty()) {
    console::printf("\n[Kendala: %s]\n", {console::shown(reply.Error.Message)});
  } else {
    console::printf("\n[Error %d: %s]\n", {std::int64_t{status}, console::shown(body)});
  }
}

}  // namespace

std::string streamChat(const Config& cfg, const std::vector<ChatMessage>& history) {
  http::Request request;
  request.method = "POST";
  request.url = cfg.BaseURL + "/chat/completions";
  request.headers.emplace_back("Content-Type", "application/json");
  if (!cfg.APIKey.empty()) request.headers.emplace_back("Authorization", "Bearer " + cfg.APIKey);
  request.body = encodeChatRequest(cfg.Model, history);
  request.timeout = kTimeLimit;

  AnswerStream answer([](std::string_view piece) { console::printShown(piece); });
  ChatSink sink(answer);
  const http::Outcome outcome = http::exchange(request, sink);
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
  answer.finish();
  console::printLine();
  return answer.takeText();
}

}  // namespace ruvo
