#pragma once
// The pieces of the JSON grammar that both readers decide for themselves: a number token and a
// \u escape. The general reader (json_read.cpp) prepares its text by them and the fast path
// (json_scan.cpp) scans by them, so the two always agree on where a token ends.

#include <cstddef>
#include <string_view>

#include "base/ascii.h"
#include "base/utf8.h"

namespace ruvo::json {

/// A number token: how long it is, and what the readers need to know of its form.
struct NumberToken {
  std::size_t length = 0;         // 0: no number token starts there
  bool plainInteger = false;      // neither a fraction nor an exponent
  std::size_t integerDigits = 0;  // digits before any fraction or exponent
};

/// The number token by the JSON grammar at the start of `s`: an optional minus, an integer part
/// without leading zeros, then an optional fraction and an optional exponent, each with at least
/// one digit. Its length is 0 when `s` starts with none.
constexpr NumberToken numberToken(std::string_view s) {
  using ascii::isDigit;
  NumberToken token;
  std::size_t i = 0;
  const std::size_t n = s.size();
  if (i < n && s[i] == '-') ++i;
  if (i >= n || !isDigit(s[i])) return {};
  const std::size_t integerStart = i;
  if (s[i] == '0') {
    ++i;
  } else {
    while (i < n && isDigit(s[i])) ++i;
  }
  token.integerDigits = i - integerStart;
  token.plainInteger = true;
  if (i < n && s[i] == '.') {
    if (++i >= n || !isDigit(s[i])) return {};
    while (i < n && isDigit(s[i])) ++i;
    token.plainInteger = false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    if (++i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= n || !isDigit(s[i])) return {};
    while (i < n && isDigit(s[i])) ++i;
    token.plainInteger = false;
  }
  token.length = i;
  return token;
}

/// The four hexadecimal digits of a \u escape, at `at` of `s`, into `value`; false when there are
/// fewer or one is no hexadecimal digit.
constexpr bool hex4(std::string_view s, std::size_t at, unsigned& value) {
  return ascii::readHex(s, at, 4, value);
}

/// A \u escape and what it reads as.
struct UnicodeEscape {
  std::size_t length = 0;      // 6, or 12 for a surrogate pair; 0: no \u escape starts there
  char32_t codePoint = 0;      // U+FFFD for a lone surrogate
  bool loneSurrogate = false;  // a surrogate escape that is not a high one followed by a low one
};

/// The \u escape at `at` of `s` (a backslash, 'u' and four hexadecimal digits). A high surrogate
/// escape directly followed by a low one forms a pair and reads as the code point the two stand
/// for; any other surrogate escape is lone and reads as U+FFFD.
constexpr UnicodeEscape unicodeEscape(std::string_view s, std::size_t at) {
  unsigned unit = 0;
  const auto startsEscape = [&](std::size_t i, unsigned& value) {
    return i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u' && hex4(s, i + 2, value);
  };
  if (!startsEscape(at, unit)) return {};
  if (!utf8::isSurrogate(unit)) return {6, unit, false};
  unsigned low = 0;
  if (utf8::isHighSurrogate(unit) && startsEscape(at + 6, low) && utf8::isLowSurrogate(low)) {
    return {12, utf8::fromSurrogatePair(unit, low), false};
  }
  return {6, utf8::kReplacementCharacter, true};
}

}  // namespace ruvo::json
