#include "platform/utf16.h"

namespace ruvo::platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// How many bytes the sequence led by `lead` has, or 0 when no sequence starts with it.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's narrower range rules out overlong forms, surrogates and code points past
// U+10FFFF.
bool secondByteFits(unsigned char lead, unsigned char second) {
  if (!isContinuation(second)) return false;
  if (lead == 0xE0) return second >= 0xA0;
  if (lead == 0xED) return second <= 0x9F;
  if (lead == 0xF0) return second >= 0x90;
  if (lead == 0xF4) return second <= 0x8F;
  return true;
}

// The length of the valid sequence at the start of `bytes`: its full length when complete, 0
// when the first byte is invalid on its own (or the sequence breaks off), and -1 when `bytes` ends
// before a so far valid sequence does.
int validPrefix(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = sequenceLength(lead);
  if (length <= 1) return static_cast<int>(length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return -1;
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (i == 1 ? !secondByteFits(lead, b) : !isContinuation(b)) return 0;
  }
  return static_cast<int>(length);
}

char32_t decode(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead;
  char32_t cp = lead & (0x7F >> sequence.size());
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  }
  return cp;
}

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
    return;
  }
  cp -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (cp >> 10));
  out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
}

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u16string Utf8ToUtf16::feed(std::string_view bytes) {
  std::string joined;
  if (!carry_.empty()) {
    joined = std::move(carry_) + std::string(bytes);
    carry_.clear();
    bytes = joined;
  }
  std::u16string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const int length = validPrefix(bytes);
    if (length < 0) {
      carry_ = bytes;
      break;
    }
    if (length == 0) {
      out += kReplacement;
      bytes.remove_prefix(1);
      continue;
    }
    appendUtf16(out, decode(bytes.substr(0, static_cast<std::size_t>(length))));
    bytes.remove_prefix(static_cast<std::size_t>(length));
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
  out.reserve(units.size() * 3 + 4);
  for (const char16_t u : units) {
    if (carry_ != 0) {
      const char16_t high = carry_;
      carry_ = 0;
      if (isLow(u)) {
        appendUtf8(out, 0x10000 + ((char32_t(high) - 0xD800) << 10) + (u - 0xDC00));
        continue;
      }
      appendUtf8(out, kReplacement);
    }
    if (isHigh(u)) {
      carry_ = u;
    } else {
      appendUtf8(out, isLow(u) ? kReplacement : u);
    }
  }
  return out;
}

std::string Utf16ToUtf8::finish() {
  if (carry_ == 0) return {};
  carry_ = 0;
  std::string out;
  appendUtf8(out, kReplacement);
  return out;
}

std::u16string toUtf16(std::string_view utf8) {
  Utf8ToUtf16 converter;
  std::u16string out = converter.feed(utf8);
  return out + converter.finish();
}

std::string toUtf8(std::u16string_view utf16) {
  Utf16ToUtf8 converter;
  std::string out = converter.feed(utf16);
  return out + converter.finish();
}

}  // namespace ruvo::platform
