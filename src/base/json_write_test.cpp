/*
 * Pins the exact text the JSON writer produces and checks that the reader turns it back into an
 * equal record. The two record types here each give a field list through fieldsOf(), and
 * writeJson() and readJson() both work from that one list. String escaping is tested by itself,
 * one row per rule. The record tests first compare the text with a literal, then read it into a
 * fresh record and compare members, so a mistake shared by writer and reader still shows in the
 * literal.
 */
#include "base/json_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "table.h"

namespace ruvo::json {
namespace {

// The settings record with one field more: what a new setting would look like.
struct Settings {
  std::string BaseURL;
  std::string APIKey;
  std::string Model;
  std::string Theme;
  // Compares all members, so a field left out of the list below would come back empty and fail the
  // round trip.
  bool operator==(const Settings&) const = default;
};
constexpr auto fieldsOf(const Settings*) {
  return fields(field<&Settings::BaseURL>("base_url"), field<&Settings::APIKey>("api_key"),
                field<&Settings::Model>("model"), field<&Settings::Theme>("theme"));
}

// Every kind of field, nested records and lists included.
struct Part {
  std::string Text;
  bool Final = false;
  bool operator==(const Part&) const = default;
};
constexpr auto fieldsOf(const Part*) {
  return fields(field<&Part::Text>("text"), field<&Part::Final>("final"));
}
struct Envelope {
  std::vector<Part> Parts;
  Part Last;
  std::int64_t Count = 0;
  std::string Name;
  bool operator==(const Envelope&) const = default;
};
// The order here is the order of members in the text: moving an entry changes both expected
// literals below.
constexpr auto fieldsOf(const Envelope*) {
  return fields(field<&Envelope::Parts>("parts"), field<&Envelope::Last>("last"),
                field<&Envelope::Count>("count"), field<&Envelope::Name>("name"));
}

std::string written(std::string_view s) {
  std::string out;
  appendString(out, s);
  return out;
}

TEST(JsonWrite, EscapesByTheWireRules) {
  // The control byte row passes its length, 4, because its first byte is NUL and would end a plain
  // literal. The "b" after \xFE is a separate literal since it would otherwise be read as another
  // hex digit. E2 80 A7 is U+2027, just below the two escaped separators, and stays raw; the
  // cut-off E2 80 gives two replacement characters, one per byte.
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

// A field added to a record is written by the next save and read back by the next load: nothing
// the file held is lost.
TEST(JsonWrite, ANewFieldSurvivesASave) {
  const Settings saved{.BaseURL = "http://127.0.0.1:9/v1",
                       .APIKey = "sk-\"1\"",
                       .Model = "ruvo",
                       .Theme = "gelap \xF0\x9F\x8C\x99"};
  const std::string text = writeJson(saved, Layout::kLines);
  EXPECT_EQ(text,
            "{\n  \"base_url\": \"http://127.0.0.1:9/v1\",\n  \"api_key\": \"sk-\\\"1\\\"\",\n"
            "  \"model\": \"ruvo\",\n  \"theme\": \"gelap \xF0\x9F\x8C\x99\"\n}");
  Settings loaded;
  ASSERT_TRUE(readJson(text, loaded));
  EXPECT_EQ(loaded, saved);
}

TEST(JsonWrite, EveryKindOfFieldInBothLayouts) {
  // The smallest 64-bit value is spelled as a subtraction because 9223372036854775808 does not fit
  // the signed type before the minus applies.
  const Envelope envelope{.Parts = {{.Text = "a<b", .Final = false}, {.Text = "", .Final = true}},
                          .Last = {.Text = "z", .Final = true},
                          .Count = -9223372036854775807 - 1,
                          .Name = "n"};
  const std::string compact =
      R"({"parts":[{"text":"a\u003cb","final":false},{"text":"","final":true}],)"
      R"("last":{"text":"z","final":true},"count":-9223372036854775808,"name":"n"})";
  const std::string lines =
      "{\n  \"parts\": [{\"text\":\"a\\u003cb\",\"final\":false},{\"text\":\"\",\"final\":true}],\n"
      "  \"last\": {\"text\":\"z\",\"final\":true},\n  \"count\": -9223372036854775808,\n"
      "  \"name\": \"n\"\n}";
  const std::pair<Layout, std::string> cases[] = {{Layout::kCompact, compact},
                                                  {Layout::kLines, lines}};
  for (const auto& [layout, expected] : cases) {
    SCOPED_TRACE(layout == Layout::kCompact ? "compact" : "lines");
    const std::string text = writeJson(envelope, layout);
    EXPECT_EQ(text, expected);
    Envelope back;
    ASSERT_TRUE(readJson(text, back));
    EXPECT_EQ(back, envelope);
  }
  // Empty values are still written: an empty list becomes [] and no key is dropped.
  EXPECT_EQ(writeJson(Envelope{}, Layout::kCompact),
            R"({"parts":[],"last":{"text":"","final":false},"count":0,"name":""})");
}

}  // namespace
}  // namespace ruvo::json
