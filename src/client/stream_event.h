#pragma once
// The data of one "data: " line of the answer stream, read as a chunk of the answer: the first
// choice's delta content, whether any choice finished the answer, and the service's error. The
// general JSON reader (json_read.h) defines how every line reads; a fast path decides the lines of
// the usual shape without it and hands every other line to it.

#include <optional>
#include <string>
#include <string_view>

namespace ruvo::client {

struct StreamEvent {
  enum class Kind {
    kPiece,    ///< `piece` is the content of the first choice's delta, not empty
    kNothing,  ///< read, but it carries no content: no choices, no delta, empty or null content
    kFailure,  ///< not one JSON value, or a value of the wrong type somewhere: the line is skipped
  } kind = Kind::kNothing;
  std::string_view piece;
  /// The service's own failure (error_reply.h, eventError): an "error" beside (or instead of) the
  /// choices. The line still gives its piece first; nothing after it counts.
  std::string_view serviceError;
  /// A choice has a "finish_reason" (a text that is not empty): the service says the answer is
  /// done, whether or not the end marker follows.
  bool finished = false;

  friend bool operator==(const StreamEvent&, const StreamEvent&) = default;
};

/// Reads event data. The texts it hands out stay valid until its next read.
class StreamEventReader {
 public:
  /// The fast path where it is sure, else the general reader.
  StreamEvent read(std::string_view data);

  /// The general reader: the one definition of how a line reads.
  StreamEvent readGeneral(std::string_view data);
  /// The same decision as readGeneral() for lines of the usual shape, without the general
  /// reader; nothing when it cannot be sure of giving exactly that decision.
  std::optional<StreamEvent> readFast(std::string_view data);

 private:
  std::string scratch_;
  std::string errorScratch_;
};

}  // namespace ruvo::client
