#include "base/block_text.h"

#include <gtest/gtest.h>

namespace ruvo::text {
namespace {

TEST(BlockText, TakesOutExactlyWhatWasAppendedAcrossBlocks) {
  // Pieces of awkward sizes, one of them larger than the largest block, and empty ones.
  const std::size_t sizes[] = {0, 1, 15, 4095, 1, 4097, 70000, 0, 3 << 20, 12345};
  BlockText text;
  std::string expected;
  char fill = 'a';
  for (std::size_t size : sizes) {
    SCOPED_TRACE("a piece of " + std::to_string(size));
    const std::string piece(size, fill++);
    text.append(piece);
    expected += piece;
    ASSERT_EQ(text.size(), expected.size());
  }
  EXPECT_EQ(text.take(), expected);
  EXPECT_EQ(text.size(), 0u);
  EXPECT_EQ(text.take(), "");
  text.append("lagi");
  EXPECT_EQ(text.take(), "lagi");
}

}  // namespace
}  // namespace ruvo::text
