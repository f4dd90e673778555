/*
 * Pins down which characters quote() escapes and which ones trimWhiteSpace() removes, with inputs
 * spelled as raw UTF-8 bytes. The last test covers the table behind the trim as a whole, so a
 * change to that set shows up even where no row uses the character.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include "table.h"

namespace ruvo::text {
namespace {

using test::expectEachRow;
using test::TextRow;

TEST(TextQuote, EscapesWhatCannotBePrinted) {
  EXPECT_EQ(quote("http://x/v1"), "\"http://x/v1\"");
  EXPECT_EQ(quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quote("\t\n\r\a\b\f\v"), "\"\\t\\n\\r\\a\\b\\f\\v\"");
  EXPECT_EQ(quote(std::string("\x01\x1b\x7f", 3)), "\"\\x01\\x1b\\x7f\"");
  EXPECT_EQ(quote("\xFF"), "\"\\xff\"");
  EXPECT_EQ(quote("\xC2\x85 \xE2\x80\xA8"), "\"\\u0085 \\u2028\"");
  // U+00E9 and U+3000 keep their bytes: being white space is no reason for quote() to escape.
  EXPECT_EQ(quote("h\xC3\xA9 \xE3\x80\x80"), "\"h\xC3\xA9 \xE3\x80\x80\"");
}

TEST(TextTrim, RemovesExactlyTheWhiteSpaceSet) {
  const TextRow cases[] = {
      {"  exit  ", "exit"},
      {"\t\x0b\x0c\r exit\r", "exit"},
      {"\xE3\x80\x80x\xE3\x80\x80", "x"},                          // U+3000
      {"\xC2\x85\xC2\xA0x\xE1\x9A\x80", "x"},                      // U+0085 U+00A0 U+1680
      {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\xAF\xE2\x81\x9F", "x"},  // U+2000 U+200A U+202F U+205F
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},                          // U+2028 U+2029
      {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},  // U+200B, U+FEFF stay
      {"\xE2\x80\x8B", "\xE2\x80\x8B"},
      {" \xFF x \xFF ", "\xFF x \xFF"},  // invalid bytes stop the trim
      {" \x80", "\x80"},
      {"a b", "a b"},
      {"   ", ""},
      {"", ""},
  };
  expectEachRow(trimWhiteSpace, cases);
}

TEST(TextTrim, WhiteSpaceSetHasTwentyFiveCodePoints) {
  int count = 0;
  // Also catches a duplicate in the table of 25: it would count once and leave the total at 24.
  for (char32_t cp = 0; cp < 0x110000; ++cp) count += isWhiteSpace(cp) ? 1 : 0;
  EXPECT_EQ(count, 25);
}

}  // namespace
}  // namespace ruvo::text
