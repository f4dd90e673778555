#include "base/json_scan.h"

#include <array>

#include "base/json_grammar.h"
#include "base/utf8.h"

namespace ruvo::json {
namespace {

// The bytes each loop over string contents stops at, as tables: one look-up a byte keeps the loops
// short. Every loop stops at the closing quote, an escape and a control character (which JSON does
// not allow raw); a key also at anything but printable ASCII; a run that needs no decoding also at
// the start of a multi-byte sequence, which is checked on its own (a valid one goes on the run).
using ByteSet = std::array<bool, 256>;

// The quote, the backslash, the control characters and every byte from `firstHigh` up.
constexpr ByteSet byteSet(unsigned firstHigh) {
  ByteSet set{};
  for (unsigned c = 0; c < 0x20; ++c) set[c] = true;
  for (unsigned c = firstHigh; c < 0x100; ++c) set[c] = true;
  set['"'] = set['\\'] = true;
  return set;
}
constexpr ByteSet kStringStops = byteSet(0x100);
constexpr ByteSet kKeyStops = byteSet(0x7F);
constexpr ByteSet kPlainRunStops = byteSet(0x80);

bool stopsAt(const ByteSet& set, char c) { return set[static_cast<unsigned char>(c)]; }

// The escapes of one letter after the backslash, and the characters they stand for.
constexpr std::string_view kEscapeLetters = "\"\\/bfnrt", kEscaped = "\"\\/\b\f\n\r\t";

// The valid UTF-8 sequence at the start of `s`, checked out of line: most of a run is ASCII, and
// its loop is quickest with nothing else in it.
[[gnu::noinline]] std::size_t sequenceLength(std::string_view s) {
  return utf8::validSequenceLength(s);
}

}  // namespace

bool Scanner::key(std::string_view& name) {
  if (!consume('"')) return false;
  const std::size_t start = at_;
  while (at_ < text_.size() && !stopsAt(kKeyStops, text_[at_])) ++at_;
  if (at_ == text_.size() || text_[at_] != '"') return false;
  name = text_.substr(start, at_ - start);
  ++at_;
  return consume(':');
}

// Decodes the escape at text_[at] (a backslash) onto `out` and moves `at` past it. A \u escape
// reads as the general reader prepares it (json_grammar.h): a surrogate pair as one code point, a
// lone surrogate as U+FFFD.
bool Scanner::unescape(std::size_t& at, std::string& out) const {
  if (at + 1 >= text_.size()) return false;
  if (const std::size_t simple = kEscapeLetters.find(text_[at + 1]);
      simple != std::string_view::npos) {
    out += kEscaped[simple];
    at += 2;
    return true;
  }
  const UnicodeEscape escape = unicodeEscape(text_, at);
  if (escape.length == 0) return false;
  utf8::append(out, escape.codePoint);
  at += escape.length;
  return true;
}

std::size_t Scanner::plainRun(std::size_t at) const {
  while (at < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[at]);
    if (!stopsAt(kPlainRunStops, text_[at])) {
      ++at;
      continue;
    }
    const std::size_t len = c >= 0x80 ? sequenceLength(text_.substr(at)) : 0;
    if (len == 0) break;
    at += len;
  }
  return at;
}

bool Scanner::string(std::string_view& value, std::string& scratch) {
  if (!consume('"')) return false;
  const std::size_t start = at_;
  std::size_t at = plainRun(at_);
  // Most strings need no decoding: they stay a view into the text.
  if (at < text_.size() && text_[at] == '"') {
    value = text_.substr(start, at - start);
    at_ = at + 1;
    return true;
  }
  scratch.assign(text_.substr(start, at - start));
  while (at < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[at]);
    if (c == '"') {
      value = scratch;
      at_ = at + 1;
      return true;
    }
    if (c < 0x20) return false;
    if (c == '\\') {
      if (!unescape(at, scratch)) return false;
    } else {
      scratch += utf8::kReplacement;  // one for each byte that is not valid UTF-8
      ++at;
    }
    const std::size_t end = plainRun(at);
    scratch.append(text_.substr(at, end - at));
    at = end;
  }
  return false;
}

bool Scanner::skipString() {
  if (!consume('"')) return false;
  while (at_ < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[at_]);
    if (!stopsAt(kStringStops, text_[at_])) {
      ++at_;  // any other byte, valid UTF-8 or not (an invalid one reads as U+FFFD)
      continue;
    }
    if (c == '"') {
      ++at_;
      return true;
    }
    if (c < 0x20) return false;
    if (at_ + 1 >= text_.size()) return false;
    unsigned unit = 0;
    const char kind = text_[at_ + 1];
    if (kind == 'u') {
      if (!hex4(text_, at_ + 2, unit)) return false;
      at_ += 6;  // a lone surrogate reads as U+FFFD: never an error
    } else if (kEscapeLetters.find(kind) != std::string_view::npos) {
      at_ += 2;
    } else {
      return false;
    }
  }
  return false;
}

// Any number the JSON grammar allows: none of them is refused, whatever its size or form.
bool Scanner::skipNumber() {
  const std::size_t length = numberToken(text_.substr(at_)).length;
  if (length == 0) return false;
  at_ += length;
  return true;
}

bool Scanner::skipLiteral(std::string_view literal) {
  if (text_.substr(at_, literal.size()) != literal) return false;
  at_ += literal.size();
  return true;
}

bool Scanner::null() { return peek() == 'n' && skipLiteral("null"); }

bool Scanner::skipScalar() {
  switch (peek()) {
    case '"':
      return skipString();
    case 't':
      return skipLiteral("true");
    case 'f':
      return skipLiteral("false");
    case 'n':
      return skipLiteral("null");
    default:
      return skipNumber();
  }
}

bool Scanner::skipValue() {
  bool isObject[kMaxSkipDepth];  // the open containers, innermost last
  std::size_t depth = 0;
  for (;;) {
    // A value starts here.
    const char open = peek();
    if (open == '{' || open == '[') {
      if (depth == kMaxSkipDepth) return false;
      ++at_;
      if (!consume(open == '{' ? '}' : ']')) {
        isObject[depth++] = open == '{';
        if (open == '{' && !(skipString() && consume(':'))) return false;
        continue;
      }
    } else if (!skipScalar()) {
      return false;
    }
    // A value ended: close what it ended, then go on to the next member or element.
    for (;;) {
      if (depth == 0) return true;
      if (consume(',')) {
        if (isObject[depth - 1] && !(skipString() && consume(':'))) return false;
        break;
      }
      if (!consume(isObject[depth - 1] ? '}' : ']')) return false;
      --depth;
    }
  }
}

}  // namespace ruvo::json
