#pragma once
// The body of a successful chat reply: lines of server-sent events, each "data: " line decoded on
// its own, and the first choice's delta content handed on as one piece of the answer.

#include <functional>
#include <string>
#include <string_view>

#include "base/block_text.h"
#include "base/lines.h"
#include "client/bounded_body.h"
#include "client/stream_event.h"

namespace ruvo::client {

/// Reads the body of a successful reply: lines of server-sent events, each "data: " line decoded
/// on its own and the first choice's delta content handed to `onPiece`. Stops at "data: [DONE]",
/// at a line too long for the line limit, and after a line that carries the service's own error:
/// an error in a data line's JSON, any data line of an event named "error" ("event: error"), or a
/// field named "error" ("error: {...}"). A body with no data line at all that reads whole as an
/// error reply counts as that error too. Pure: fed with byte pieces as they arrive.
class AnswerStream {
 public:
  using PieceFn = std::function<void(std::string_view piece)>;
  /// With `keepText` false the pieces are only handed on, and takeText() gives the empty text.
  explicit AnswerStream(PieceFn onPiece, bool keepText = true)
      : onPiece_(std::move(onPiece)), keepText_(keepText) {}

  /// Handles every complete line in `bytes`. False once reading must stop.
  bool feed(std::string_view bytes);
  /// The body ended (or its reading failed): the unfinished last line is handled too.
  void finish();
  /// The reading stopped at a line too long for the line limit, not at the end marker.
  bool lineTooLong() const { return lineTooLong_; }
  /// The service's own message when it reported a failure instead of (the rest of) an answer;
  /// "" otherwise. Known once the reading stopped or finish() was called.
  const std::string& serviceError() const { return serviceError_; }
  /// The body ended with neither the end marker nor any choice's finish reason, and without an
  /// error or a line over the limit: the service never said the answer was done. Known once
  /// finish() was called.
  bool unfinished() const { return finishCalled_ && !done_ && !finished_ && !stoppedEarly(); }
  /// Every piece handed on, in order, with nothing between them (when kept). Taken out: afterwards
  /// it is empty.
  std::string takeText() { return text_.take(); }

 private:
  void handleLine(std::string_view line);
  /// Inline: it is the usual line's whole way.
  [[gnu::always_inline]] inline void handleData(std::string_view data);
  [[gnu::noinline]] void handleField(std::string_view line);
  [[gnu::noinline]] void stopWithError(std::string error);
  void keepUntilData(std::string_view bytes);
  bool stoppedEarly() const { return lineTooLong_ || !serviceError_.empty(); }

  PieceFn onPiece_;
  lines::LineSplitter lines_;
  StreamEventReader events_;
  text::BlockText text_;
  bool keepText_;
  bool stopped_ = false;
  bool lineTooLong_ = false;
  bool done_ = false;      ///< the end marker came
  bool finished_ = false;  ///< a choice had a finish reason
  bool finishCalled_ = false;
  bool inErrorEvent_ = false;  ///< the event being read was named "error"
  std::string serviceError_;
  /// The body as received while no data line has come: it may be a whole error reply. Bounded
  /// like every body kept whole; past the bound it cannot be one.
  bool sawData_ = false;
  bool keptFull_ = false;
  BoundedBody kept_;
};

}  // namespace ruvo::client
