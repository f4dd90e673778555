#include "base/block_text.h"

#include <algorithm>

namespace ruvo::text {

void BlockText::append(std::string_view bytes) {
  size_ += bytes.size();
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      // Blocks double up to the largest size: few of them for a long text, little slack for a
      // short one.
      const std::size_t next =
          blocks_.empty() ? kFirstBlock : std::min(2 * blocks_.back().capacity(), kLargestBlock);
      blocks_.emplace_back().reserve(next);
    }
    std::string& block = blocks_.back();
    const std::size_t n = std::min(block.capacity() - block.size(), bytes.size());
    block.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
}

std::string BlockText::take() {
  std::string whole;
  if (blocks_.size() == 1) {
    whole = std::move(blocks_.front());
  } else {
    whole.reserve(size_);
    for (std::string& block : blocks_) {
      whole += block;
      std::string().swap(block);
    }
  }
  blocks_.clear();
  size_ = 0;
  return whole;
}

}  // namespace ruvo::text
