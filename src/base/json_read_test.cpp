#include "base/json_read.h"

#include <gtest/gtest.h>

namespace ruvo::json {
namespace {

struct Inner {
  std::string Name;
  std::int64_t Count = 0;
  bool operator==(const Inner&) const = default;
};
constexpr auto fieldsOf(const Inner*) {
  return fields(field<&Inner::Name>("name"), field<&Inner::Count>("count"));
}

struct Sample {
  std::string Text = "t0";
  bool Flag = false;
  std::int64_t Number = 7;
  Inner Nested{"n0", 1};
  std::vector<Inner> Items;
  std::string Snake;
  // Compares every member, so a value stored in the wrong field fails the row too.
  bool operator==(const Sample&) const = default;
};
// Two keys for one member: both select it.
constexpr auto fieldsOf(const Sample*) {
  return fields(field<&Sample::Text>("text"), field<&Sample::Flag>("flag"),
                field<&Sample::Number>("number"), field<&Sample::Nested>("nested"),
                field<&Sample::Items>("items"), field<&Sample::Snake>("snake_key"),
                field<&Sample::Snake>("sks"));
}

struct Case {
  const char* name;
  std::string json;
  // What readJson() returns, not whether anything was stored: a wrong type gives false while the
  // other fields still change.
  bool ok;
  Sample want;  // starting from Sample{} with its member defaults
};

// Builds an expected record from the defaults, so a row states only what its text changes.
Sample with(auto change) {
  Sample s;
  change(s);
  return s;
}

// Rows come in three groups: accepted texts, wrong types (false, the rest stored) and refused
// texts (false, nothing stored).
TEST(JsonRead, RulesAsATable) {
  const Sample base;
  const Case cases[] = {
      {"empty object keeps everything", "{}", true, base},
      {"top-level null changes nothing", " null ", true, base},
      {"merge", R"({"text":"a","number":-3})", true, with([](Sample& s) {
         s.Text = "a";
         s.Number = -3;
       })},
      {"all kinds",
       R"({"text":"x","flag":true,"number":9223372036854775807,"nested":{"count":5},)"
       R"("items":[{"name":"a"},{"count":2}],"snake_key":"s"})",
       true, with([](Sample& s) {
         s.Text = "x";
         s.Flag = true;
         // The largest value an integer field takes. One more, 9223372036854775808, still has 19
         // digits and reaches the Binder as an unsigned number, which it treats as a wrong type.
         s.Number = INT64_MAX;
         // The text gives only the count, so "n0" stays from the default.
         s.Nested = {"n0", 5};
         // New elements start out zero-valued, so the absent count reads as 0 and the absent name
         // as "".
         s.Items = {{"a", 0}, {"", 2}};
         s.Snake = "s";
       })},
      {"int64 minimum", R"({"number":-9223372036854775808})", true,
       with([](Sample& s) { s.Number = INT64_MIN; })},
      {"minus zero", R"({"number":-0})", true, with([](Sample& s) { s.Number = 0; })},
      {"null members are skipped", R"({"text":null,"nested":null,"items":null,"flag":null})", true,
       base},
      {"unknown members skipped whatever they hold",
       R"({"zz":{"text":"no","a":[[[{}]]]},"text":"yes","yy":[1,"x",null]})", true,
       with([](Sample& s) { s.Text = "yes"; })},
      {"folded key", R"({"TEXT":"a","Flag":true})", true, with([](Sample& s) {
         s.Text = "a";
         s.Flag = true;
       })},
      {"kelvin sign and long s",
       "{\"\xE2\x84\xAA\":1,\"\xC5\xBF"
       "nake_key\":\"k\",\"ne\xC5\xBFted\":{\"\xE2\x84\xAA\":1}}",
       true, with([](Sample& s) { s.Snake = "k"; })},
      {"exact match wins over folded", R"({"SKS":"folded","sks":"exact"})", true,
       with([](Sample& s) { s.Snake = "exact"; })},
      {"underscore is ordinary", R"({"snakekey":"a","snake-key":"b"})", true, base},
      {"duplicate: last wins", R"({"text":"a","text":"b"})", true,
       with([](Sample& s) { s.Text = "b"; })},
      {"list is replaced", R"({"items":[{"name":"a"}],"items":[]})", true, base},
      {"escapes decoded", R"({"text":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude80\u0000"})", true,
       with([](Sample& s) {
         s.Text = std::string("a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x9A\x80\0", 16);
       })},
      {"lone surrogates", R"({"text":"\ud800x\udc00\ud800\ud800"})", true,
       with([](Sample& s) { s.Text = "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"; })},
      {"invalid utf-8", "{\"text\":\"a\xFF\xC3\"}", true,
       with([](Sample& s) { s.Text = "a\xEF\xBF\xBD\xEF\xBF\xBD"; })},
      // Wrong types: the field keeps its value, the rest is stored, the result is false.
      {"text given a number", R"({"text":5,"flag":true})", false,
       with([](Sample& s) { s.Flag = true; })},
      {"bool given a string", R"({"flag":"true","text":"a"})", false,
       with([](Sample& s) { s.Text = "a"; })},
      {"int given a fraction", R"({"number":1.5,"text":"a"})", false,
       with([](Sample& s) { s.Text = "a"; })},
      {"int given an exponent", R"({"number":1e2})", false, base},
      {"int given a quoted number", R"({"number":"100"})", false, base},
      {"int beyond 64 bits", R"({"number":9223372036854775808})", false, base},
      {"int below 64 bits", R"({"number":-9223372036854775809})", false, base},
      {"int far beyond", R"({"number":1e999,"text":"a"})", false,
       with([](Sample& s) { s.Text = "a"; })},
      {"record given an array", R"({"nested":[{"name":"x"}],"text":"a"})", false,
       with([](Sample& s) { s.Text = "a"; })},
      {"list given an object", R"({"items":{"name":"x"}})", false, base},
      {"list element of another type", R"({"items":[{"name":"a"},5]})", false, with([](Sample& s) {
         // The 5 still takes a place: scalar() appends an element before it notes the wrong type,
         // so the second one stays zero-valued.
         s.Items = {{"a", 0}, {"", 0}};
       })},
      {"nested wrong type still merges the rest", R"({"nested":{"name":7,"count":3}})", false,
       with([](Sample& s) { s.Nested.Count = 3; })},
      // Nothing stored at all.
      {"syntax error after good members", R"({"text":"a",})", false, base},
      {"cut short", R"({"text":"a")", false, base},
      {"trailing value", R"({"text":"a"}{"text":"b"})", false, base},
      {"trailing garbage", R"({"text":"a"} x)", false, base},
      {"byte-order mark", "\xEF\xBB\xBF{\"text\":\"a\"}", false, base},
      {"empty text", "", false, base},
      {"only white space", " \t\r\n", false, base},
      {"top-level array", R"([{"text":"a"}])", false, base},
      {"top-level string", R"("text")", false, base},
      {"top-level number", "5", false, base},
      {"top-level true", "true", false, base},
      {"raw control character in string", "{\"text\":\"a\x01\"}", false, base},
      {"comment", R"({"text":"a"/*x*/})", false, base},
      {"nul byte after the value", std::string("{\"text\":\"a\"}\0x", 13), false, base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sample got;
    EXPECT_EQ(json::readJson(c.json, got), c.ok);
    // Compared for failures as well: readJson() fills a scratch copy and moves it back only after
    // the entire text has parsed, so {"text":"a",} must leave "t0".
    EXPECT_EQ(got, c.want) << "text=" << got.Text << " number=" << got.Number;
  }
}

TEST(JsonRead, MergesIntoExistingValues) {
  Sample s;
  // Starts with an element in the list, so that keeping it and replacing it give different
  // results.
  s.Items = {{"old", 1}};
  ASSERT_TRUE(json::readJson(R"({"nested":{"name":"x"}})", s));
  EXPECT_EQ(s.Nested, (Inner{"x", 1}));  // the nested count stays
  EXPECT_EQ(s.Items.size(), 1u);         // an absent list stays
  // A null element takes a place in the list, unlike a null for the list itself, which would leave
  // the old elements.
  ASSERT_TRUE(json::readJson(R"({"items":[null,{"count":4}]})", s));
  EXPECT_EQ(s.Items, (std::vector<Inner>{{"", 0}, {"", 4}}));
}

// The Binder skips the unknown member with a single frame that counts open containers, so 100000
// levels need neither recursion nor a frame each.
TEST(JsonRead, DeepNestingInAnUnknownMemberIsNoProblem) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  Sample s;
  EXPECT_TRUE(json::readJson(R"({"zz":)" + deep + R"(,"text":"deep"})", s));
  // Shows that skipping stopped at the matching bracket and the next member was read normally.
  EXPECT_EQ(s.Text, "deep");
  EXPECT_TRUE(json::isValidJson(deep));
  // Containers left open at the end of the text make it invalid, however deep they are.
  EXPECT_FALSE(json::isValidJson(std::string(100000, '[')));
}

}  // namespace
}  // namespace ruvo::json
