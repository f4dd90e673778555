#include "client/answer_stream.h"

#include "client/error_reply.h"

namespace ruvo::client {
namespace {

constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kDoneMarker = "[DONE]";

// The value of the field `name` when `line` is that field ("name:" and one optional blank, as
// server-sent events write fields).
bool fieldValue(std::string_view line, std::string_view name, std::string_view& value) {
  if (!line.starts_with(name) || line.substr(name.size(), 1) != ":") return false;
  value = line.substr(name.size() + 1);
  if (value.starts_with(' ')) value.remove_prefix(1);
  return true;
}

}  // namespace

bool AnswerStream::feed(std::string_view bytes) {
  if (stopped_) return false;
  // Must run before the lines are handled: the first data line drops the copy, and later bytes are
  // no longer kept.
  keepUntilData(bytes);
  lines_.feed(bytes);
  std::string_view line;
  for (;;) {
    switch (lines_.next(line)) {
      case lines::LineSplitter::Next::kLine:
        handleLine(line);
        if (stopped_) return false;
        break;
      case lines::LineSplitter::Next::kNeedMore:
        return true;
      case lines::LineSplitter::Next::kTooLong:
        stopped_ = true;
        lineTooLong_ = true;
        return false;
    }
  }
}

void AnswerStream::finish() {
  if (finishCalled_) return;
  finishCalled_ = true;
  if (stopped_) return;
  if (std::string_view line; lines_.finish(line)) handleLine(line);
  if (!stopped_ && !sawData_ && !keptFull_) serviceError_ = eventError(kept_.bytes(), false);
  stopped_ = true;
  kept_ = BoundedBody();
}

void AnswerStream::keepUntilData(std::string_view bytes) {
  if (sawData_ || keptFull_) return;
  keptFull_ = !kept_.append(bytes);
  if (keptFull_) kept_ = BoundedBody();
}

inline void AnswerStream::handleData(std::string_view data) {
  if (inErrorEvent_) [[unlikely]] {
    stopWithError(namedError(data));
    return;
  }
  if (data == kDoneMarker) {
    done_ = true;
    stopped_ = true;
    return;
  }
  const StreamEvent event = events_.read(data);
  finished_ = finished_ || event.finished;
  if (event.kind == StreamEvent::Kind::kPiece) {
    onPiece_(event.piece);
    if (keepText_) text_.append(event.piece);
  }
  if (!event.serviceError.empty()) [[unlikely]] {
    stopWithError(std::string(event.serviceError));
  }
}

// Every event line passes here: the usual data line takes the shortest way, the rest goes out of
// line.
void AnswerStream::handleLine(std::string_view line) {
  if (line.starts_with(kDataPrefix)) [[likely]] {
    if (!sawData_) [[unlikely]] {
      sawData_ = true;
      kept_ = BoundedBody();
    }
    handleData(line.substr(kDataPrefix.size()));
  } else if (line.empty()) {
    inErrorEvent_ = false;  // the blank line ends the event, and with it its name
  } else {
    handleField(line);
  }
}

// The other fields of an event: its name, which holds until the blank line that ends it, and a
// field named "error", which some servers send in place of data when the answer fails.
void AnswerStream::handleField(std::string_view line) {
  std::string_view value;
  if (fieldValue(line, "event", value)) {
    inErrorEvent_ = value == "error";
  } else if (fieldValue(line, "error", value)) {
    stopWithError(namedError(value));
  }
}

// Whatever the error is, its text says so; an empty one is no error, and reading goes on.
void AnswerStream::stopWithError(std::string error) {
  if (error.empty()) return;
  serviceError_ = std::move(error);
  stopped_ = true;
}

}  // namespace ruvo::client
