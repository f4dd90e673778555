#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table.h"

namespace ruvo::utf8 {
namespace {

using test::rowName;

TEST(Utf8, WhereValidSequencesEnd) {
  // The edges of each lead byte's second-byte range, and what a cut or broken sequence reads as.
  struct Case {
    std::string bytes;
    std::size_t checked;
  };
  const Case cases[] = {
      {"", 0},
      {std::string("\0", 1), 1},
      {"\x7F", 1},
      {"\x80", 0},              // a continuation byte alone
      {"\xC1\xBF", 0},          // overlong
      {"\xC2\x80", 2},          // U+0080
      {"\xDF\xBF", 2},          // U+07FF
      {"\xE0\x9F\xBF", 0},      // overlong
      {"\xE0\xA0\x80", 3},      // U+0800
      {"\xED\x9F\xBF", 3},      // U+D7FF
      {"\xED\xA0\x80", 0},      // U+D800, a surrogate
      {"\xEF\xBF\xBF", 3},      // U+FFFF
      {"\xF0\x8F\xBF\xBF", 0},  // overlong
      {"\xF0\x90\x80\x80", 4},  // U+10000
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xFF", 0},
      {"\xE2\x82\xACx", 3},       // only the first sequence counts
      {"\xE2\x82", kUnfinished},  // ends inside a valid start
      {"\xF0\x9F\x9A", kUnfinished},
      {"\xE2\x28\xA1", 0},  // broken off by a byte that continues nothing
      {"\xF0\x9F\x9A\x28", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rowName(c.bytes));
    EXPECT_EQ(checkSequence(c.bytes), c.checked);
    const std::size_t valid = c.checked == kUnfinished ? 0 : c.checked;
    EXPECT_EQ(validSequenceLength(c.bytes), valid);
    if (!c.bytes.empty()) {
      const Character character = characterAt(c.bytes);
      EXPECT_EQ(character.length, valid == 0 ? 1 : valid);
      EXPECT_EQ(character.valid, valid > 0);
    }
  }
}

TEST(Utf8, EachInvalidByteReadsAsOneReplacement) {
  struct Case {
    std::string bytes;
    std::vector<std::size_t> invalidAt;
  };
  const Case cases[] = {
      {"plain", {}},
      {"caf\xC3\xA9", {}},
      {"\xF0\x9F\x9A\x80", {}},
      {std::string("a\0b", 3), {}},
      {"\xFF", {0}},
      {"a\xC3", {1}},                           // cut off
      {"\xC0\xAF", {0, 1}},                     // overlong
      {"\xED\xA0\x80", {0, 1, 2}},              // surrogate
      {"\xF4\x90\x80\x80", {0, 1, 2, 3}},       // past U+10FFFF
      {"\xE2\x28\xA1", {0, 2}},                 // the byte that breaks it off is read on its own
      {"\xE2\x82\xAC\xF0\x9F\x9A", {3, 4, 5}},  // a sequence cut at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rowName(c.bytes));
    std::vector<std::size_t> invalidAt;
    forEachInvalidByte(c.bytes, [&](std::size_t at) { invalidAt.push_back(at); });
    EXPECT_EQ(invalidAt, c.invalidAt);
  }
}

TEST(Utf8, EncodesAndDecodesEachLength) {
  struct Case {
    char32_t cp;
    std::string bytes;
  };
  const Case cases[] = {
      {0x00, std::string("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F680, "\xF0\x9F\x9A\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rowName(c.bytes));
    std::string out = "x";
    append(out, c.cp);
    EXPECT_EQ(out, "x" + c.bytes);
    EXPECT_EQ(decode(c.bytes), c.cp);
  }
  EXPECT_EQ(fromSurrogatePair(0xD83D, 0xDE80), 0x1F680u);
  EXPECT_EQ(fromSurrogatePair(0xDBFF, 0xDFFF), 0x10FFFFu);
}

}  // namespace
}  // namespace ruvo::utf8
