/*
 * Two table-driven tests pin what numberToken() and unicodeEscape() report about the token at the
 * start of a text. Length 0 means that no well-formed token stands there, and the other results
 * are compared only when a length is expected. The reader's rewriting step and the scanner both
 * move forward by these lengths, so a changed row here changes what they accept.
 */
#include "base/json_grammar.h"

#include <gtest/gtest.h>

#include <string>

#include "table.h"

namespace ruvo::json {
namespace {

using test::rowName;

TEST(JsonGrammar, WhereANumberTokenEnds) {
  struct Case {
    std::string text;
    std::size_t length;
    // False as soon as a fraction or an exponent belongs to the token; the reader then puts 0.5 in
    // its place.
    bool plainInteger;
    // Digits before any fraction or exponent, without the sign: "-10.25e+3" gives 2. The reader
    // also rewrites plain integers with more than 19.
    std::size_t integerDigits;
  };
  const Case cases[] = {
      {"0", 1, true, 1},
      {"-0,", 2, true, 1},
      {"01", 1, true, 1},  // no leading zeros: the token is "0"
      {"12345678901234567890]", 20, true, 20},
      {"1.5", 3, false, 1},
      {"-10.25e+3}", 9, false, 2},
      {"1E5", 3, false, 1},
      {"1e-0x", 4, false, 1},
      {"2.x", 0, false, 0},  // a fraction needs a digit
      {"2.", 0, false, 0},
      {"3e", 0, false, 0},  // so does an exponent
      {"3e+", 0, false, 0},
      {"-", 0, false, 0},
      {"-a", 0, false, 0},
      {"+1", 0, false, 0},
      {".5", 0, false, 0},
      {"", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rowName(c.text));
    const NumberToken token = numberToken(c.text);
    EXPECT_EQ(token.length, c.length);
    if (c.length > 0) {
      EXPECT_EQ(token.plainInteger, c.plainInteger);
      EXPECT_EQ(token.integerDigits, c.integerDigits);
    }
  }
}

TEST(JsonGrammar, WhatAUnicodeEscapeReadsAs) {
  constexpr char32_t kFffd = 0xFFFD;
  struct Case {
    std::string text;
    // 12 for a proper pair, else 6, so whatever follows a lone surrogate is read afresh.
    std::size_t length;
    char32_t codePoint;
    bool loneSurrogate;
  };
  const Case cases[] = {
      {R"(\u0041)", 6, 'A', false},
      {R"(\u00e9x)", 6, 0xE9, false},
      {R"(\uFFFD)", 6, kFffd, false},  // written out: no lone surrogate
      {R"(\ud83d\ude80)", 12, 0x1F680, false},
      {R"(\uDBFF\uDFFF)", 12, 0x10FFFF, false},
      {R"(\ud83d)", 6, kFffd, true},
      {R"(\ud83dx)", 6, kFffd, true},
      {R"(\ud83d\u0041)", 6, kFffd, true},
      {R"(\ud83d\ud83d)", 6, kFffd, true},
      {R"(\ud83d\ude8)", 6, kFffd, true},  // the low half is cut short
      {R"(\ud83d\n)", 6, kFffd, true},
      {R"(\ude80\ud83d)", 6, kFffd, true},  // a low one first
      {R"(\udc00\udc00)", 6, kFffd, true},  // two low ones
      {R"(\u12g4)", 0, 0, false},
      {R"(\u123)", 0, 0, false},
      {R"(\n)", 0, 0, false},
      {R"(\U0041)", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rowName(c.text));
    const UnicodeEscape escape = unicodeEscape(c.text, 0);
    EXPECT_EQ(escape.length, c.length);
    if (c.length > 0) {
      EXPECT_EQ(escape.codePoint, c.codePoint);
      EXPECT_EQ(escape.loneSurrogate, c.loneSurrogate);
    }
  }
}

}  // namespace
}  // namespace ruvo::json
