#pragma once
// Lines of an input stream, one at a time, for a reader that acts on each line before it takes the
// next one. Bytes read ahead stay buffered for the following lines.

#include <array>
#include <cstddef>
#include <functional>
#include <string>

#include "base/lines.h"

namespace ruvo::lines {

class InputLines {
 public:
  /// Reads up to `size` bytes into `buffer`: the count, 0 at the end of input, -1 on failure.
  using ReadFn = std::function<long(char* buffer, std::size_t size)>;

  explicit InputLines(ReadFn read, std::size_t limit = kLineLimit)
      : read_(std::move(read)), lines_(limit) {}

  /// The next line, without its LF (and one CR before it). False at the end of input, after a read
  /// failure (a last unfinished line is still handed on first), and from a line that does not fit
  /// into the limit on: such a line is never handed on, not even in part.
  bool next(std::string& line);

 private:
  static constexpr std::size_t kReadSize = 4096;

  ReadFn read_;
  std::array<char, kReadSize> buffer_;  // the splitter hands on views into it
  LineSplitter lines_;
  bool ended_ = false;
};

}  // namespace ruvo::lines
