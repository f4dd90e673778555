#include "base/json_write.h"

#include <utility>

#include "base/text.h"

namespace ruvo::json {
namespace {

void appendUnicodeEscape(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// Printable ASCII that is written as it is: most of any text, copied in runs.
bool isPlain(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

// The escapes JSON has a short form for.
constexpr std::pair<unsigned char, std::string_view> kShortEscapes[] = {
    {'"', "\\\""}, {'\\', "\\\\"}, {'\b', "\\b"}, {'\t', "\\t"},
    {'\n', "\\n"}, {'\f', "\\f"},  {'\r', "\\r"}};

// Escapes one ASCII byte that isPlain() turned down: a short form where JSON has one, else \u00XX
// (<, > and & too, so the text is safe inside HTML).
void appendEscaped(std::string& out, unsigned char c) {
  for (const auto& [byte, escape] : kShortEscapes) {
    if (byte == c) {
      out += escape;
      return;
    }
  }
  appendUnicodeEscape(out, c);
}

}  // namespace

void appendString(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t runStart = i;
    while (i < s.size() && isPlain(static_cast<unsigned char>(s[i]))) ++i;
    out.append(s.substr(runStart, i - runStart));
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t len = text::validSequenceLength(s.substr(i));
      if (len == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else if (len == 3 && c == 0xE2 && s[i + 1] == '\x80' &&
                 (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
        appendUnicodeEscape(out, s[i + 2] == '\xA8' ? 0x2028u : 0x2029u);
        i += 3;
      } else {
        out.append(s.substr(i, len));
        i += len;
      }
      continue;
    }
    appendEscaped(out, c);
    ++i;
  }
  out += '"';
}

}  // namespace ruvo::json
