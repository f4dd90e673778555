#pragma once
// Splits a byte stream into lines: a line ends at LF, one CR right before the LF is dropped, and a
// line is handed on only when its bytes and its LF fit into the limit. Pull-based, so a reader can
// take one line, act on it, and take the next one later.

#include <cstddef>
#include <string>
#include <string_view>

namespace ruvo {

inline constexpr std::size_t kLineLimit = 65536;

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t limit = kLineLimit) : limit_(limit) {}

  enum class Next {
    kLine,      ///< `line` holds the next complete line.
    kNeedMore,  ///< No complete line is buffered; feed more bytes (or call finish()).
    kTooLong,   ///< A line does not fit into the limit; nothing more will be handed on.
  };

  /// Appends bytes that were received.
  void feed(std::string_view bytes);

  /// Takes the next complete line, without its LF (and without one CR right before it).
  Next next(std::string& line);

  /// At the end of the input, or after a read failure: the unfinished last line, if there is one
  /// and it fits (at most limit - 1 bytes). One CR at its end is dropped. True when a line was
  /// handed on. Call only after next() returned kNeedMore.
  bool finish(std::string& line);

 private:
  std::size_t limit_;
  std::string buffer_;
  std::size_t start_ = 0;    // first byte of the unfinished line
  std::size_t scanned_ = 0;  // bytes from start_ already known to hold no LF
  bool tooLong_ = false;
};

}  // namespace ruvo
