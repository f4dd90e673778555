#include "base/lines.h"

#include <gtest/gtest.h>

#include <vector>

#include "table.h"

namespace ruvo::lines {
namespace {

struct Split {
  std::vector<std::string> lines;
  bool tooLong = false;
};

// Feeds `input` in pieces cut at `cuts`, then ends the input.
Split splitAt(const std::string& input, const std::vector<std::size_t>& cuts, std::size_t limit) {
  LineSplitter splitter(limit);
  Split result;
  std::string_view line;
  std::size_t from = 0;
  auto drain = [&] {
    for (;;) {
      auto next = splitter.next(line);
      if (next == LineSplitter::Next::kLine) {
        result.lines.emplace_back(line);
        continue;
      }
      result.tooLong = next == LineSplitter::Next::kTooLong;
      return !result.tooLong;
    }
  };
  for (std::size_t cut : cuts) {
    splitter.feed(std::string_view(input).substr(from, cut - from));
    from = cut;
    if (!drain()) return result;
  }
  splitter.feed(std::string_view(input).substr(from));
  if (!drain()) return result;
  if (splitter.finish(line)) result.lines.emplace_back(line);
  return result;
}

struct Case {
  std::string input;
  std::vector<std::string> lines;
  bool tooLong = false;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << test::rowName(c.input); }
};

class LineSplitterCases : public ::testing::TestWithParam<Case> {};

// Every case gives the same lines whether the input arrives whole, byte by byte, or cut anywhere.
TEST_P(LineSplitterCases, SameLinesAtEveryCut) {
  const Case& c = GetParam();
  constexpr std::size_t kLimit = 8;
  Split whole = splitAt(c.input, {}, kLimit);
  EXPECT_EQ(whole.lines, c.lines);
  EXPECT_EQ(whole.tooLong, c.tooLong);
  for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    Split split = splitAt(c.input, {cut}, kLimit);
    EXPECT_EQ(split.lines, c.lines);
    EXPECT_EQ(split.tooLong, c.tooLong);
  }
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < c.input.size(); ++i) everyByte.push_back(i);
  EXPECT_EQ(splitAt(c.input, everyByte, kLimit).lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineSplitterCases,
    ::testing::Values(
        Case{"", {}}, Case{"a\nb\n", {"a", "b"}}, Case{"a\r\nb\r\n", {"a", "b"}},
        Case{"a\r\r\n", {"a\r"}},  // only one CR before LF is dropped
        Case{"a\rb\n", {"a\rb"}}, Case{"\n\n", {"", ""}}, Case{"last", {"last"}},  // no final LF
        Case{"last\r", {"last"}}, Case{"x\n\r", {"x", ""}},
        Case{"1234567\nz", {"1234567", "z"}},  // 7 bytes + LF = the limit of 8
        Case{"123456\r\n", {"123456"}},        // CR counts toward the limit
        Case{"12345678\nz\n", {}, true},       // 8 bytes + LF exceed it
        Case{"ok\n123456\r\nnext\n", {"ok", "123456", "next"}},
        Case{"ok\n12345678", {"ok"}, true},  // a last line of 8 bytes cannot fit either
        Case{"ok\n1234567", {"ok", "1234567"}}));

TEST(LineSplitter, RealLimitIs65536WithTheLineFeed) {
  Split fits = splitAt(std::string(65535, 'x') + "\n", {}, kLineLimit);
  ASSERT_EQ(fits.lines.size(), 1u);
  EXPECT_EQ(fits.lines[0].size(), 65535u);
  Split over = splitAt("a\n" + std::string(65536, 'x') + "\nb\n", {1000, 40000}, kLineLimit);
  EXPECT_EQ(over.lines, std::vector<std::string>{"a"});
  EXPECT_TRUE(over.tooLong);
}

// Lines are not copied on their way: only the start of a line cut across two feeds is.
TEST(LineSplitter, HandsOnViewsIntoTheFedBytes) {
  const std::string first = "data: a\r\ndata: b\ncut ", second = "here\nrest\n";
  LineSplitter splitter;
  std::string_view line;
  splitter.feed(first);
  ASSERT_EQ(splitter.next(line), LineSplitter::Next::kLine);
  EXPECT_EQ(line, "data: a");
  EXPECT_EQ(line.data(), first.data());
  ASSERT_EQ(splitter.next(line), LineSplitter::Next::kLine);
  EXPECT_EQ(line.data(), first.data() + 9);
  ASSERT_EQ(splitter.next(line), LineSplitter::Next::kNeedMore);
  splitter.feed(second);
  ASSERT_EQ(splitter.next(line), LineSplitter::Next::kLine);
  EXPECT_EQ(line, "cut here");
  ASSERT_EQ(splitter.next(line), LineSplitter::Next::kLine);
  EXPECT_EQ(line, "rest");
  EXPECT_EQ(line.data(), second.data() + 5);
}

}  // namespace
}  // namespace ruvo::lines
