#pragma once
// A forward reader of JSON text for fast paths: code that knows the one shape a text usually has
// can walk it with this and decide it without the general reader (json_read.h).
//
// It vouches only for text it fully understands. Each step returns false when what follows is not
// plainly well formed, or is rare enough not to be worth deciding here (a key with an escape or a
// non-ASCII character, nesting deeper than kMaxSkipDepth). The caller then hands the whole text to
// readJson(), which stays the one definition of the rules, and must not have stored anything yet.
// What a step accepts, it accepts exactly as readJson() would read it.

#include <cstddef>
#include <string>
#include <string_view>

namespace ruvo::json {

class Scanner {
 public:
  static constexpr std::size_t kMaxSkipDepth = 32;

  explicit Scanner(std::string_view text) : text_(text) {}

  /// The next byte after white space, or '\0' at the end of the text.
  char peek() {
    skipSpace();
    return at_ < text_.size() ? text_[at_] : '\0';
  }
  /// Consumes `c` when it is the next byte after white space.
  bool consume(char c) {
    if (peek() != c || at_ == text_.size()) return false;
    ++at_;
    return true;
  }
  /// Whether nothing but white space is left.
  bool atEnd() {
    skipSpace();
    return at_ == text_.size();
  }

  /// A member's key, made of printable ASCII characters without escapes, and the colon after it.
  bool key(std::string_view& name);
  /// A string, decoded as readJson() decodes it (escapes, surrogate pairs, U+FFFD for each invalid
  /// UTF-8 byte and for each lone surrogate escape). `value` is a view into the text when the
  /// string needs no decoding, else into `scratch`, which it overwrites.
  bool string(std::string_view& value, std::string& scratch);
  /// The literal null.
  bool null();
  /// Whether the string that comes next is "" (checked no further: skipValue() does that).
  bool emptyStringNext() {
    return peek() == '"' && at_ + 1 < text_.size() && text_[at_ + 1] == '"';
  }
  /// Any one value, checked to be well formed, and skipped.
  bool skipValue();

 private:
  // Stepping happens between every two tokens: inline, and quick when there is no white space.
  void skipSpace() {
    while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
  }
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  bool skipString();
  bool skipNumber();
  bool skipLiteral(std::string_view literal);
  bool skipScalar();
  bool unescape(std::size_t& at, std::string& out) const;
  /// Where the run of string contents from `at` that needs no decoding ends.
  std::size_t plainRun(std::size_t at) const;

  std::string_view text_;
  std::size_t at_ = 0;
};

/// Whether a plain ASCII key selects the field `field` (an ASCII key): equal in ASCII letter case.
inline bool keyMatches(std::string_view key, std::string_view field) {
  if (key.size() != field.size()) return false;
  if (key == field) return true;  // as services write them
  const auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (fold(key[i]) != fold(field[i])) return false;
  }
  return true;
}

}  // namespace ruvo::json
