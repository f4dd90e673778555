/*
 * Splits arriving bytes into lines, decodes the data lines and passes each piece on at once. Until
 * the first data line, a bounded copy of the body is kept as well, so that finish() can still read
 * it as an error reply. Once `stopped_` is set, further input is ignored.
 */
#include "client/answer_stream.h"

#include "client/error_reply.h"

namespace ruvo::client {
namespace {

constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kDoneMarker = "[DONE]";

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
  if (stopped_) return;
  if (std::string_view line; lines_.finish(line)) handleLine(line);
  if (!stopped_ && !sawData_ && !keptFull_) serviceError_ = errorReplyMessage(kept_.bytes());
  stopped_ = true;
  kept_ = BoundedBody();
}

void AnswerStream::keepUntilData(std::string_view bytes) {
  if (sawData_ || keptFull_) return;
  keptFull_ = !kept_.append(bytes);
  if (keptFull_) kept_ = BoundedBody();
}

void AnswerStream::handleLine(std::string_view line) {
  // substr() clamps, so a line shorter than the prefix just compares unequal.
  if (line.substr(0, kDataPrefix.size()) != kDataPrefix) return;
  if (!sawData_) {
    sawData_ = true;
    kept_ = BoundedBody();
  }
  const std::string_view data = line.substr(kDataPrefix.size());
  if (data == kDoneMarker) {
    stopped_ = true;
    return;
  }
  const StreamEvent event = events_.read(data);
  if (event.kind == StreamEvent::Kind::kPiece) {
    onPiece_(event.piece);
    if (keepText_) text_.append(event.piece);
  }
  // Checked after the piece, so text on the same line is still delivered.
  if (!event.serviceError.empty()) {
    serviceError_ = event.serviceError;
    stopped_ = true;
  }
}

}  // namespace ruvo::client
