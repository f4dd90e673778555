#pragma once
// JSON string content made by the tests themselves, not by the program's encoder.

#include <cstdio>
#include <string>
#include <string_view>

namespace ruvo::test {

/// `text` as JSON string content: a backslash before '"' and '\', a line feed as \n, the other
/// control characters as \u00XX, every other byte as it is.
inline std::string jsonEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ruvo::test
