#include "base/input_lines.h"

namespace ruvo {

bool InputLines::next(std::string& line) {
  for (;;) {
    switch (lines_.next(line)) {
      case LineSplitter::Next::kLine:
        return true;
      case LineSplitter::Next::kTooLong:
        return false;
      case LineSplitter::Next::kNeedMore:
        break;
    }
    if (ended_) return false;
    char buffer[kReadSize];
    const long n = read_(buffer, sizeof buffer);
    if (n <= 0) {  // the end of input, or a read failure, which counts as the same
      ended_ = true;
      return lines_.finish(line);
    }
    lines_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

}  // namespace ruvo
