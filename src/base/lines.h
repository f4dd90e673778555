#pragma once
// Splits a byte stream into lines: a line ends at LF, one CR right before the LF is dropped, and a
// line is handed on only when its bytes and its LF fit into the limit. Pull-based, so a reader can
// take one line, act on it, and take the next one later.
//
// Lines are handed on as views, not copies: into the bytes last fed when the line lies whole in
// them, else into a small carry buffer that holds the start of a line cut across two feeds.

#include <cstddef>
#include <string>
#include <string_view>

namespace ruvo::lines {

inline constexpr std::size_t kLineLimit = 65536;

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t limit = kLineLimit) : limit_(limit) {}

  enum class Next {
    kLine,      ///< `line` holds the next complete line.
    kNeedMore,  ///< No complete line is buffered; feed more bytes (or call finish()).
    kTooLong,   ///< A line does not fit into the limit; nothing more will be handed on.
  };

  /// Hands over bytes that were received. They are not copied: they must stay valid, unchanged,
  /// until next() returns kNeedMore or kTooLong. Feed again only after that.
  void feed(std::string_view bytes);

  /// Takes the next complete line, without its LF (and without one CR right before it). The view
  /// is valid until the next call of any member.
  Next next(std::string_view& line);

  /// At the end of the input, or after a read failure: the unfinished last line, if there is one
  /// and it fits (at most limit - 1 bytes). One CR at its end is dropped. True when a line was
  /// handed on. Call only after next() returned kNeedMore.
  bool finish(std::string_view& line);

 private:
  void dropHandedOnCarry();

  std::size_t limit_;
  std::string_view input_;  // bytes fed and not yet split; never the start of a line in carry_
  std::string carry_;       // the start of a line cut across feeds (it holds no LF)
  bool carryHandedOn_ = false;
  bool tooLong_ = false;
};

}  // namespace ruvo::lines
