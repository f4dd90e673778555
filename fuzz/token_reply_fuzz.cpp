// libFuzzer target for decoding the token reply: any body gives exactly one of its three outcomes
// (the raw body, the invalid-key line, the framed report), and a body that is no JSON is always
// shown raw.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/console.h"
#include "base/json_read.h"
#include "client/token_status.h"

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::string out = ruvo::client::describeTokenReply(body);
  const std::string raw = "Respon server: ";
  const std::string frameLine = std::string(44, '=') + "\n";
  if (startsWith(out, raw)) {
    if (out != raw + ruvo::console::shown(body) + "\n") std::abort();
  } else if (startsWith(out, "\xE2\x9D\x8C API Key tidak valid: ")) {
    if (!endsWith(out, "\n")) std::abort();
  } else if (!startsWith(out, frameLine) || !endsWith(out, "\n" + frameLine)) {
    std::abort();
  }
  if (!ruvo::json::isValidJson(body) && !startsWith(out, raw)) std::abort();
  return 0;
}
