#pragma once
// Text that grows by appending and is taken out once, whole. It is kept in blocks, so growing never
// copies what is already there (a single string doubling its buffer holds the old and the new
// buffer at once); taking it out joins the blocks once, releasing each one as soon as it has been
// copied. Its memory peaks at the text's size plus about one block.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo::text {

class BlockText {
 public:
  void append(std::string_view bytes);
  std::size_t size() const { return size_; }
  /// The whole text; it is empty afterwards.
  std::string take();

 private:
  static constexpr std::size_t kFirstBlock = 4096;
  static constexpr std::size_t kLargestBlock = 256 << 10;

  std::vector<std::string> blocks_;  // each filled up to its capacity before the next is begun
  std::size_t size_ = 0;
};

}  // namespace ruvo::text
