#pragma once
// The settings file's bytes, written out here rather than by the program's own encoder, so that a
// fault in that encoder cannot hide in the tests' own files.

#include <cstdio>
#include <string>
#include <string_view>

namespace ruvo::test {

/// The settings file as the program writes it. Each value is placed as it is: JSON string content,
/// escaped where it needs to be.
inline std::string settingsText(const std::string& baseUrl, const std::string& apiKey,
                                const std::string& model) {
  return "{\n  \"base_url\": \"" + baseUrl + "\",\n  \"api_key\": \"" + apiKey +
         "\",\n  \"model\": \"" + model + "\"\n}";
}

/// `text` as JSON string content: a backslash before '"' and '\', control characters as \u00XX,
/// every other byte as it is.
inline std::string jsonEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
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
