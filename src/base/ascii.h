#pragma once
// Small ASCII helpers for protocol text (schemes, host names, header names). They never look at
// the locale, and bytes from 0x80 on are neither letters nor digits here.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace ruvo::ascii {

constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
/// The value of a hexadecimal digit; only for characters that pass isHexDigit.
constexpr int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

/// Reads `count` hexadecimal digits at `at` of `text` into `value`; false when there are fewer or
/// one is no hexadecimal digit.
constexpr bool readHex(std::string_view text, std::size_t at, std::size_t count, unsigned& value) {
  if (at > text.size() || text.size() - at < count) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!isHexDigit(text[i])) return false;
    value = value * 16 + static_cast<unsigned>(hexValue(text[i]));
  }
  return true;
}

/// `text` without the blanks, tabs, carriage returns and line feeds at either end (the ASCII
/// white space of header values and environment variables).
constexpr std::string_view trimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  while (!text.empty() && kBlanks.find(text.front()) != std::string_view::npos) {
    text.remove_prefix(1);
  }
  while (!text.empty() && kBlanks.find(text.back()) != std::string_view::npos) {
    text.remove_suffix(1);
  }
  return text;
}

constexpr char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char toUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

inline std::string toLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = toLower(c);
  return out;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return toLower(x) == toLower(y);
         });
}

inline bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace ruvo::ascii
