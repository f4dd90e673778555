/*
 * Checks that BoundedBody keeps the first 4 MiB of what is appended and reports when something did
 * not fit.
 */
#include "client/bounded_body.h"

#include <gtest/gtest.h>

#include "table.h"

namespace ruvo::client {
namespace {

TEST(BoundedBody, KeepsTheFirstFourMebibytesAndThenAsksToStop) {
  constexpr std::size_t kLimit = BoundedBody::kLimit;
  EXPECT_EQ(kLimit, 4194304u);
  struct Case {
    std::vector<std::size_t> pieces;
    bool lastResult;
    std::size_t kept;
  } cases[] = {
      {{10, 20}, true, 30},
      {{kLimit - 1, 1}, true, kLimit},  // exactly full: the body may still end here
      {{kLimit, 1}, false, kLimit},
      {{kLimit - 5, 10}, false, kLimit},
      {{kLimit + 7}, false, kLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::rowName(c.pieces));
    BoundedBody body;
    bool result = true;
    char next = 'a';
    // Only the last append's result survives the loop. Each piece has its own letter, beginning
    // with 'a'. For {kLimit - 5, 10} five of the ten bytes fit, so the result is false and the
    // size kLimit.
    for (std::size_t size : c.pieces) result = body.append(std::string(size, next++));
    EXPECT_EQ(result, c.lastResult);
    EXPECT_EQ(body.bytes().size(), c.kept);
    EXPECT_EQ(body.bytes().front(), 'a');  // the start is kept, not the end
  }
}

}  // namespace
}  // namespace ruvo::client
