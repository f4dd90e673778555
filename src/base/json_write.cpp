#include "base/json_write.h"

#include <cstdint>
#include <string>
#include <utility>

#include "base/utf8.h"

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
      const std::size_t len = utf8::validSequenceLength(s.substr(i));
      if (len == 0) {
        out += utf8::kReplacement;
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

namespace detail {
namespace {

const void* memberOf(const Field& field, const void* record) {
  // The accessor is shared with reading, which stores through it; writing only looks.
  return field.member(const_cast<void*>(record));
}

void writeValue(std::string& out, const Field& field, const void* value) {
  switch (field.kind) {
    case Kind::kText:
      appendString(out, *static_cast<const std::string*>(value));
      return;
    case Kind::kBool:
      out += *static_cast<const bool*>(value) ? "true" : "false";
      return;
    case Kind::kInt64:
      out += std::to_string(*static_cast<const std::int64_t*>(value));
      return;
    case Kind::kRecord:
      write(out, *field.nested, value, Layout::kCompact);
      return;
    case Kind::kList:
      out += '[';
      for (std::size_t i = 0; i < field.listSize(value); ++i) {
        if (i > 0) out += ',';
        write(out, *field.nested, field.listElement(value, i), Layout::kCompact);
      }
      out += ']';
      return;
  }
}

}  // namespace

void write(std::string& out, const Schema& schema, const void* record, Layout layout) {
  const bool lines = layout == Layout::kLines;
  out += '{';
  bool first = true;
  for (const Field& field : schema) {
    if (!first) out += ',';
    first = false;
    if (lines) out += "\n  ";
    appendString(out, field.key);
    out += lines ? ": " : ":";
    writeValue(out, field, memberOf(field, record));
  }
  if (lines) out += '\n';
  out += '}';
}

}  // namespace detail

}  // namespace ruvo::json
