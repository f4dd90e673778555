/*
 * Cuts the fed bytes at each LF and hands the lines on as views. next() searches input_ and moves
 * an unfinished rest into carry_, where a later feed or finish() completes it. A line handed on
 * from carry_ stays there until the following call, which clears it when carryHandedOn_ is set.
 * Once tooLong_ is set it stays set, and no call hands on another line.
 */
#include "base/lines.h"

#include <cstring>

namespace ruvo::lines {

void LineSplitter::feed(std::string_view bytes) {
  if (tooLong_) return;
  dropHandedOnCarry();
  if (!input_.empty()) carry_.append(input_);  // fed again too early: keep what was pending
  input_ = bytes;
}

void LineSplitter::dropHandedOnCarry() {
  if (!carryHandedOn_) return;
  carry_.clear();
  carryHandedOn_ = false;
}

LineSplitter::Next LineSplitter::next(std::string_view& line) {
  if (tooLong_) return Next::kTooLong;
  dropHandedOnCarry();
  // An empty view may hold a null pointer, which memchr must not be given.
  const void* found = input_.empty() ? nullptr : std::memchr(input_.data(), '\n', input_.size());
  if (found == nullptr) {
    if (carry_.size() + input_.size() >= limit_) {  // even with its LF arriving next, it cannot fit
      tooLong_ = true;
      return Next::kTooLong;
    }
    carry_.append(input_);
    input_ = {};
    return Next::kNeedMore;
  }
  const std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(found) - input_.data());
  if (carry_.size() + lf + 1 > limit_) {
    tooLong_ = true;
    return Next::kTooLong;
  }
  if (carry_.empty()) {
    line = input_.substr(0, lf);
  } else {
    carry_.append(input_.substr(0, lf));
    line = carry_;
    carryHandedOn_ = true;
  }
  input_.remove_prefix(lf + 1);
  // This runs after the limit check, so the CR counts: with a limit of 8, "123456\r\n" just fits.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return Next::kLine;
}

bool LineSplitter::finish(std::string_view& line) {
  if (tooLong_) return false;
  dropHandedOnCarry();
  carry_.append(input_);
  input_ = {};
  if (carry_.empty() || carry_.size() + 1 > limit_) return false;
  line = carry_;
  carryHandedOn_ = true;
  if (line.back() == '\r') line.remove_suffix(1);
  return true;
}

}  // namespace ruvo::lines
