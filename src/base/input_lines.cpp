#include "base/input_lines.h"

namespace ruvo::lines {

bool InputLines::next(std::string& line) {
  std::string_view view;
  for (;;) {
    switch (lines_.next(view)) {
      case LineSplitter::Next::kLine:
        line.assign(view);
        return true;
      case LineSplitter::Next::kTooLong:
        return false;
      case LineSplitter::Next::kNeedMore:
        break;
    }
    if (ended_) return false;
    const long n = read_(buffer_.data(), buffer_.size());
    if (n <= 0) {  // the end of input, or a read failure, which counts as the same
      ended_ = true;
      if (!lines_.finish(view)) return false;
      line.assign(view);
      return true;
    }
    lines_.feed(std::string_view(buffer_.data(), static_cast<std::size_t>(n)));
  }
}

}  // namespace ruvo::lines
