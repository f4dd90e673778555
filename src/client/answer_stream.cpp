#include "client/answer_stream.h"

namespace ruvo::client {
namespace {

constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kDoneMarker = "[DONE]";

}  // namespace

bool AnswerStream::feed(std::string_view bytes) {
  if (stopped_) return false;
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
  if (stopped_) return;
  if (std::string_view line; lines_.finish(line)) handleLine(line);
  stopped_ = true;
}

void AnswerStream::handleLine(std::string_view line) {
  if (line.substr(0, kDataPrefix.size()) != kDataPrefix) return;
  const std::string_view data = line.substr(kDataPrefix.size());
  if (data == kDoneMarker) {
    stopped_ = true;
    return;
  }
  const StreamEvent event = events_.read(data);
  if (event.kind != StreamEvent::Kind::kPiece) return;
  onPiece_(event.piece);
  if (keepText_) text_.append(event.piece);
}

}  // namespace ruvo::client
