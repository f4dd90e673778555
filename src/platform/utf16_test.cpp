#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table.h"

using namespace std::string_literals;

namespace ruvo::platform {
namespace {

const std::u16string kFffd = u"\uFFFD";

// `text` fed to a new `Converter` in two pieces, cut at `cut`, and then finished.
template <typename Converter, typename Text>
auto convertCutAt(const Text& text, std::size_t cut) {
  Converter converter;
  auto out = converter.feed(text.substr(0, cut));
  out += converter.feed(text.substr(cut));
  out += converter.finish();
  return out;
}

TEST(Utf16, Utf8ToUtf16Table) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"halo", u"halo"},
      {"caf\xC3\xA9 \xF0\x9F\xA4\x96", u"caf\u00E9 \U0001F916"},  // é and an emoji outside the BMP
      {"\xE2\x9C\x85 ok", u"\u2705 ok"},
      {"\x00\x1B[2J"s, u"\x00\x1B[2J"s},  // controls pass: rendering them inert is not done here
      {"a\xFF"
       "b",
       u"a\uFFFDb"},                                        // a byte never valid
      {"\xC0\xAF", kFffd + kFffd},                          // overlong: one per byte
      {"\xE0\x80\xAF", kFffd + kFffd + kFffd},              // overlong "/" in three bytes
      {"\xE0\x9F\xBF", kFffd + kFffd + kFffd},              // overlong U+07FF
      {"\xE0\xA0\x80", u"\u0800"},                          // the first three-byte form
      {"\xF0\x80\x80\xAF", kFffd + kFffd + kFffd + kFffd},  // overlong "/" in four bytes
      {"\xF0\x8F\xBF\xBF", kFffd + kFffd + kFffd + kFffd},  // overlong U+FFFF
      {"\xF0\x90\x80\x80", u"\U00010000"},                  // the first four-byte form
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // an encoded surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
      {"\xE2\x82"
       "A",
       kFffd + kFffd + u"A"},       // broken off by an ASCII byte
      {"\x80\xBF", kFffd + kFffd},  // continuation bytes alone
      {"\xE2\x82", kFffd + kFffd},  // unfinished at the very end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::rowName(c.utf8));
    EXPECT_EQ(toUtf16(c.utf8), c.utf16);
  }
}

// A print may end anywhere: cut at every position into two pieces, the result is the same as in
// one piece, and nothing of a valid sequence is lost or replaced.
TEST(Utf16, Utf8PiecesAtEveryCut) {
  const std::string text = "a\xC3\xA9\xE2\x9C\x85\xF0\x9F\xA4\x96z\xFF\xE2\x82";
  const std::u16string whole = toUtf16(text);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(convertCutAt<Utf8ToUtf16>(text, cut), whole);
  }
  // One byte at a time, too; a carried sequence is not shown before it is complete.
  Utf8ToUtf16 converter;
  EXPECT_EQ(converter.feed("\xF0\x9F"), u"");
  EXPECT_TRUE(converter.holding());
  EXPECT_EQ(converter.feed("\xA4"), u"");
  EXPECT_EQ(converter.feed("\x96!"), u"\U0001F916!");
  EXPECT_FALSE(converter.holding());
  EXPECT_EQ(converter.finish(), u"");
}

TEST(Utf16, Utf16ToUtf8TableAndSplitPairs) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"caf\u00E9 \U0001F916\r\n", "caf\xC3\xA9 \xF0\x9F\xA4\x96\r\n"},
      {u"\xD83E", "\xEF\xBF\xBD"},    // a high surrogate alone at the end
      {u"\xDD16x", "\xEF\xBF\xBDx"},  // a low surrogate alone
      {u"\xD83Ex", "\xEF\xBF\xBDx"},  // a high surrogate not followed by a low one
      {u"\xD83E\xD83E\xDD16", "\xEF\xBF\xBD\xF0\x9F\xA4\x96"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::rowName(c.utf16));
    EXPECT_EQ(toUtf8(c.utf16), c.utf8);
  }

  // A console read may end between the two halves of a pair.
  const std::u16string text = u"\U0001F916 halo \U0001F600";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(convertCutAt<Utf16ToUtf8>(text, cut), "\xF0\x9F\xA4\x96 halo \xF0\x9F\x98\x80");
  }
}

}  // namespace
}  // namespace ruvo::platform
