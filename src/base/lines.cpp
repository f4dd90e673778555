#include "base/lines.h"

namespace ruvo {

void LineSplitter::feed(std::string_view bytes) {
  if (tooLong_) return;
  // Drop the lines already handed on before the buffer grows again, so it holds about one line.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

LineSplitter::Next LineSplitter::next(std::string& line) {
  if (tooLong_) return Next::kTooLong;
  const std::size_t pending = buffer_.size() - start_;
  const std::size_t lf = buffer_.find('\n', start_ + scanned_);
  if (lf == std::string::npos) {
    if (pending >= limit_) {  // even with its LF arriving next, this line cannot fit
      tooLong_ = true;
      return Next::kTooLong;
    }
    scanned_ = pending;
    return Next::kNeedMore;
  }
  std::size_t length = lf - start_;
  if (length + 1 > limit_) {
    tooLong_ = true;
    return Next::kTooLong;
  }
  if (length > 0 && buffer_[lf - 1] == '\r') --length;
  line.assign(buffer_, start_, length);
  start_ = lf + 1;
  scanned_ = 0;
  return Next::kLine;
}

bool LineSplitter::finish(std::string& line) {
  if (tooLong_) return false;
  std::size_t length = buffer_.size() - start_;
  if (length == 0 || length + 1 > limit_) return false;
  if (buffer_.back() == '\r') --length;
  line.assign(buffer_, start_, length);
  start_ = buffer_.size();
  scanned_ = 0;
  return true;
}

}  // namespace ruvo
