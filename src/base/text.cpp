/*
 * Turns UTF-8 text into an escaped literal for messages and trims white space from both its ends,
 * one sequence at a time. Both walks ask validSequenceLength() first and call decode() only on a
 * length other than 0, since decode() needs exactly one valid sequence. The trimmed result is a
 * view into the caller's bytes, so those must outlive it.
 */
#include "base/text.h"

#include <array>
#include <utility>

#include "base/utf8.h"

namespace ruvo::text {
namespace {

using utf8::decode;
using utf8::isContinuation;
using utf8::validSequenceLength;

// The characters a quoted text writes with a backslash and a letter (or themselves).
constexpr std::pair<char32_t, std::string_view> kShortEscapes[] = {
    {'"', "\\\""}, {'\\', "\\\\"}, {'\a', "\\a"}, {'\b', "\\b"}, {'\f', "\\f"},
    {'\n', "\\n"}, {'\r', "\\r"},  {'\t', "\\t"}, {'\v', "\\v"}};

// An empty result means that `cp` has no short escape; no row of the table holds an empty one.
std::string_view shortEscape(char32_t cp) {
  for (const auto& [character, escape] : kShortEscapes) {
    if (character == cp) return escape;
  }
  return {};
}

// Writes the lowest `digits` hex digits, highest first and padded with zeros: 0x85 with 4 digits
// takes the shifts 12, 8, 4, 0 and gives "0085".
void appendHex(std::string& out, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = validSequenceLength(s.substr(i));
    if (len == 0) {  // an invalid byte
      out += "\\x";
      appendHex(out, c, 2);
      // Steps one byte only, so a cut sequence E2 82 becomes \xe2\x82.
      ++i;
      continue;
    }
    char32_t cp = decode(s.substr(i, len));
    // Comes before the control range, which would otherwise write a line feed as \x0a.
    if (const std::string_view escape = shortEscape(cp); !escape.empty()) {
      out += escape;
    } else if (cp < 0x20 || cp == 0x7F) {
      out += "\\x";
      appendHex(out, static_cast<unsigned>(cp), 2);
    } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) {
      out += "\\u";
      appendHex(out, static_cast<unsigned>(cp), 4);
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
  return out;
}

bool isWhiteSpace(char32_t cp) {
  static constexpr std::array<char32_t, 25> kWhiteSpace = {
      0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
      0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
      0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t w : kWhiteSpace) {
    if (w == cp) return true;
  }
  return false;
}

std::string_view trimWhiteSpace(std::string_view s) {
  // From the front: decode forward while the code point is white space.
  while (!s.empty()) {
    std::size_t len = validSequenceLength(s);
    if (len == 0 || !isWhiteSpace(decode(s.substr(0, len)))) break;
    s.remove_prefix(len);
  }
  // From the back: find the start of the last sequence (at most 4 bytes back) and check it.
  while (!s.empty()) {
    std::size_t len = 0;
    for (std::size_t back = 1; back <= 4 && back <= s.size(); ++back) {
      std::string_view tail = s.substr(s.size() - back);
      // The sequence must end exactly where `s` ends: for E3 80 80 the tails of 1 and 2 bytes fail
      // and the one of 3 matches.
      if (validSequenceLength(tail) == back) {
        len = back;
        break;
      }
      if (!isContinuation(static_cast<unsigned char>(tail[0]))) break;
    }
    if (len == 0 || !isWhiteSpace(decode(s.substr(s.size() - len)))) break;
    s.remove_suffix(len);
  }
  return s;
}

}  // namespace ruvo::text
