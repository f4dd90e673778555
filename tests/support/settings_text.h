#pragma once
// The settings file's bytes, written out here rather than by the program's own encoder, so that a
// fault in that encoder cannot hide in the tests' own files; and the settings as `ruvo config`
// lists them, written out once for every test that expects the listing.

#include <string>

namespace ruvo::test {

/// The settings file as the program writes it. Each value is placed as it is: JSON string content,
/// escaped where it needs to be (jsonEscaped() in json_escape.h).
inline std::string settingsText(const std::string& baseUrl, const std::string& apiKey,
                                const std::string& model) {
  return "{\n  \"base_url\": \"" + baseUrl + "\",\n  \"api_key\": \"" + apiKey +
         "\",\n  \"model\": \"" + model + "\"\n}";
}

/// What `ruvo config` prints for these settings, the key as it is shown (masked).
inline std::string configListing(const std::string& baseUrl, const std::string& model,
                                 const std::string& shownKey) {
  return "Konfigurasi Ruvo CLI:\n- Base URL: " + baseUrl + "\n- Model: " + model +
         "\n- API Key: " + shownKey + "\n";
}

}  // namespace ruvo::test
