// libFuzzer target for the URL checks and the display form used in failure descriptions.
// Build (from the repository root):
//   clang++ -std=c++20 -fsanitize=fuzzer,address -Isrc fuzz/url_fuzz.cpp src/http/url.cpp
//       src/base/text.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/url.h"

namespace {

bool hasControlByte(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool startsWithHttpScheme(std::string_view url) {
  std::string head(url.substr(0, 8));
  for (char& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return head.starts_with("http://") || head.starts_with("https://");
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const ruvo::http::UrlCheck check = ruvo::http::checkUrl(url);
  using Verdict = ruvo::http::UrlCheck::Verdict;

  // Anything handed on to libcurl is a clean http(s) URL with a host; every refusal says why.
  if (check.verdict == Verdict::kOk) {
    require(!hasControlByte(url) && startsWithHttpScheme(url));
    require(check.cause.empty());
  } else {
    require(!check.cause.empty());
  }
  if (hasControlByte(url)) require(check.verdict == Verdict::kCannotBuild);

  // The display form never grows beyond the "***" swap and drops the query when asked.
  const std::string shown = ruvo::http::displayUrl(url, false);
  require(shown.size() <= url.size() + 3);
  const std::string shownWithoutQuery = ruvo::http::displayUrl(url, true);
  require(shownWithoutQuery.find('?') == std::string::npos);
  require(shown.starts_with(shownWithoutQuery));
  return 0;
}
