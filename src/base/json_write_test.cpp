#include "base/json_write.h"

#include <gtest/gtest.h>

#include "table.h"

namespace ruvo::json {
namespace {

std::string written(std::string_view s) {
  std::string out;
  appendString(out, s);
  return out;
}

TEST(JsonWrite, EscapesByTheWireRules) {
  const test::TextRow cases[] = {
      {"", R"("")"},
      {"1 < 2 > 0 & x", R"("1 \u003c 2 \u003e 0 \u0026 x")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"/\x7f", "\"/\x7f\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xE2\x80\xA7", "\"\xE2\x80\xA7\""},
      {"\xF0\x9F\xA4\x96 caf\xC3\xA9", "\"\xF0\x9F\xA4\x96 caf\xC3\xA9\""},
      {"a\xFF\xFE"
       "b",
       "\"a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\""},
      {"\xE2\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  test::expectEachRow(written, cases);
}

}  // namespace
}  // namespace ruvo::json
