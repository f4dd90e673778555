#pragma once
// The UTF-8 rules, in one place: what a valid sequence is, what an invalid byte reads as, and how
// a code point is written. Every reader and writer of text uses these, so they all agree on where
// a character starts and which bytes become U+FFFD.
//
// This header must stay free of dependencies (standard headers only, everything inline): it is the
// one part of base/ that platform/ includes (platform/utf16.cpp converts by the same rules).

#include <cstddef>
#include <string>
#include <string_view>

namespace ruvo::utf8 {

/// U+FFFD REPLACEMENT CHARACTER, which stands for each byte that is not part of valid UTF-8.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;
/// U+FFFD as UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

constexpr bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

constexpr bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool isSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
/// The code point that a high and a low surrogate stand for together.
constexpr char32_t fromSurrogatePair(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

/// What checkSequence() returns when the bytes end before a so far valid sequence does.
inline constexpr std::size_t kUnfinished = static_cast<std::size_t>(-1);

/// Checks the sequence at the start of `bytes`: its length (1 to 4) when it is valid and complete;
/// 0 when the first byte starts no valid sequence (a lone continuation byte, C0, C1, F5 to FF, a
/// lead whose next byte does not fit) or `bytes` is empty; kUnfinished when `bytes` ends inside a
/// sequence that is valid so far. Overlong forms, surrogates (U+D800 to U+DFFF) and code points
/// past U+10FFFF are invalid: the narrower range of their second byte rules them out.
constexpr std::size_t checkSequence(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return kUnfinished;
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (i == 1 ? (b < low || b > high) : !isContinuation(b)) return 0;
  }
  return length;
}

/// The length of the valid sequence at the start of `bytes`, or 0 when none starts there (an
/// unfinished one included).
constexpr std::size_t validSequenceLength(std::string_view bytes) {
  const std::size_t length = checkSequence(bytes);
  return length == kUnfinished ? 0 : length;
}

/// The character at the start of some bytes, as text is read everywhere here: a valid sequence,
/// or else one byte, which is invalid and reads as U+FFFD. So a broken sequence of n bytes reads
/// as n replacement characters, never as one.
struct Character {
  std::size_t length = 0;
  bool valid = false;
};

/// The character at the start of `bytes`, which is not empty.
constexpr Character characterAt(std::string_view bytes) {
  const std::size_t length = validSequenceLength(bytes);
  return length == 0 ? Character{1, false} : Character{length, true};
}

/// Calls `invalid(at)` with the offset of each byte of `bytes` that is not part of valid UTF-8,
/// in order: the bytes that read as U+FFFD.
template <class Invalid>
constexpr void forEachInvalidByte(std::string_view bytes, Invalid&& invalid) {
  for (std::size_t at = 0; at < bytes.size();) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const Character character = characterAt(bytes.substr(at));
    if (!character.valid) invalid(at);
    at += character.length;
  }
}

/// The code point of `sequence`, which is exactly one valid sequence.
constexpr char32_t decode(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead;
  char32_t cp = lead & (0x7F >> sequence.size());
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  }
  return cp;
}

/// Appends code point `cp` (at most U+10FFFF, not a surrogate) to `out` as UTF-8.
inline void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
    return;
  }
  char bytes[4];
  std::size_t length = 0;
  if (cp < 0x800) {
    bytes[length++] = static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    bytes[length++] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[length++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    bytes[length++] = static_cast<char>(0xF0 | (cp >> 18));
    bytes[length++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[length++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  bytes[length++] = static_cast<char>(0x80 | (cp & 0x3F));
  out.append(bytes, length);
}

}  // namespace ruvo::utf8
