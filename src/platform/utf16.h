#pragma once
// UTF-8 <-> UTF-16, for a console that speaks UTF-16 (Windows). Pure and portable, so it is tested
// on every system. Text crosses in pieces: a print may end inside a UTF-8 sequence and a console
// read inside a surrogate pair, so each direction carries an unfinished tail over to the next
// piece.

#include <string>
#include <string_view>

namespace ruvo::platform {

/// UTF-8 bytes to UTF-16, fed in pieces. Each byte that cannot belong to valid UTF-8 becomes one
/// U+FFFD, as does each byte of an unfinished sequence that the next piece does not complete.
class Utf8ToUtf16 {
 public:
  /// The UTF-16 of `bytes`, after what was carried from the previous piece. An unfinished valid
  /// sequence at the end is held back.
  std::u16string feed(std::string_view bytes);
  /// What is still held back, one U+FFFD per byte; "" when nothing is.
  std::u16string finish();
  bool holding() const { return !carry_.empty(); }

 private:
  std::string carry_;
};

/// UTF-16 to UTF-8, fed in pieces. A lone surrogate becomes U+FFFD; a high surrogate at the end of
/// a piece is held back for the next one.
class Utf16ToUtf8 {
 public:
  std::string feed(std::u16string_view units);
  std::string finish();

 private:
  char16_t carry_ = 0;
};

/// Whole-text conversions (file names, environment values, arguments).
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

}  // namespace ruvo::platform
