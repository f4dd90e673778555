/*
 * Converts text between UTF-8 and UTF-16 piece by piece, putting U+FFFD where the input is
 * malformed. Each feed first takes up the tail its converter kept in carry_, converts what is
 * complete and keeps a new unfinished tail. finish turns that tail into replacements and empties
 * it, so the converter can start on another text. The whole-text functions run one feed and one
 * finish on a fresh converter.
 */
#include "platform/utf16.h"

#include "base/utf8.h"

namespace ruvo::platform {
namespace {

constexpr char16_t kReplacement = utf8::kReplacementCharacter;

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
    return;
  }
  // U+1F916 leaves 0xF916: its upper ten bits, 0x3E, give 0xD83E and its lower ten, 0x116, give
  // 0xDD16.
  cp -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (cp >> 10));
  out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
}

// A whole text through `Converter`: nothing is left held back at its end.
template <class Converter, class Text>
auto convertWhole(Text text) {
  Converter converter;
  auto out = converter.feed(text);
  return out + converter.finish();
}

}  // namespace

std::u16string Utf8ToUtf16::feed(std::string_view bytes) {
  // Declared out here because bytes may view it until the loop ends.
  std::string joined;
  if (!carry_.empty()) {
    joined = std::move(carry_) + std::string(bytes);
    carry_.clear();
    bytes = joined;
  }
  std::u16string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = utf8::checkSequence(bytes);
    if (length == utf8::kUnfinished) {
      carry_ = bytes;
      break;
    }
    if (length == 0) {
      out += kReplacement;  // one for each invalid byte
      bytes.remove_prefix(1);
      continue;
    }
    appendUtf16(out, utf8::decode(bytes.substr(0, length)));
    bytes.remove_prefix(length);
  }
  return out;
}

std::u16string Utf8ToUtf16::finish() {
  // Each held byte is invalid now that nothing completes it.
  std::u16string out(carry_.size(), kReplacement);
  carry_.clear();
  return out;
}

std::string Utf16ToUtf8::feed(std::u16string_view units) {
  std::string out;
  // One unit needs at most three bytes; the extra four leave room for a half carried in.
  out.reserve(units.size() * 3 + 4);
  for (const char16_t u : units) {
    if (carry_ != 0) {
      const char16_t high = carry_;
      carry_ = 0;
      if (utf8::isLowSurrogate(u)) {
        utf8::append(out, utf8::fromSurrogatePair(high, u));
        continue;
      }
      // The carried half stands alone, but u is still handled below: D83E D83E DD16 gives one
      // U+FFFD, then the emoji.
      out += utf8::kReplacement;
    }
    if (utf8::isHighSurrogate(u)) {
      carry_ = u;
    } else if (utf8::isLowSurrogate(u)) {
      out += utf8::kReplacement;
    } else {
      utf8::append(out, u);
    }
  }
  return out;
}

std::string Utf16ToUtf8::finish() {
  if (carry_ == 0) return {};
  carry_ = 0;
  return std::string(utf8::kReplacement);
}

std::u16string toUtf16(std::string_view utf8) { return convertWhole<Utf8ToUtf16>(utf8); }

std::string toUtf8(std::u16string_view utf16) { return convertWhole<Utf16ToUtf8>(utf16); }

}  // namespace ruvo::platform
