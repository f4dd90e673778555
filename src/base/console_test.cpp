#include "base/console.h"

#include <gtest/gtest.h>

#include "table.h"

namespace ruvo::console {
namespace {

TEST(ConsoleFormat, FillsPlaceholdersWithoutReadingValuesAsFormats) {
  EXPECT_EQ(format("\n[Error %d: %s]\n", {std::int64_t{503}, std::string_view("%d %s")}),
            "\n[Error 503: %d %s]\n");
  EXPECT_EQ(format("%d|%d|%d", {std::int64_t{-42}, std::int64_t{0}, INT64_MIN}),
            "-42|0|-9223372036854775808");
  EXPECT_EQ(format("a%sb", {std::string_view()}), "ab");
  EXPECT_EQ(format("[%v]", {std::string_view("Post \"x\": refused")}), "[Post \"x\": refused]");
  EXPECT_EQ(format("100%% %s", {std::string_view("ok")}), "100% ok");
}

TEST(ConsoleFormat, DescriptionsCanBeMadeInertAndOnlyThey) {
  // A certificate's subject name is chosen by the server and lands in the failure's description.
  const std::string_view cause = "Post \"https://h\": subject 'ev\x1b]0;x\x07il'";
  const std::string_view ours = "\x1b";
  EXPECT_EQ(format("[%v|%s]", {cause, ours}, Descriptions::kInert),
            "[Post \"https://h\": subject 'ev\xEF\xBF\xBD]0;x\xEF\xBF\xBDil'|\x1b]");
  EXPECT_EQ(format("[%v]", {cause}, Descriptions::kAsIs), "[" + std::string(cause) + "]");
}

TEST(ConsoleInert, ControlCharactersCannotDriveTheTerminal) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text\tand\nlines\r\n", "plain text\tand\nlines\r\n"},
      {"\x1b[2J\x1b]52;c;aGk=\x07", r + "[2J" + r + "]52;c;aGk=" + r},
      {std::string("a\0b\x7f", 4), "a" + r + "b" + r},
      {"\xC2\x9B"
       "31m \xC2\x85 \xC2\xA0",
       r + "31m " + r + " \xC2\xA0"},  // C1 CSI, NEL; NBSP stays
      {"\x9b"
       "31m",
       r + "31m"},  // a bare 8-bit CSI
      {"\xF0\x9F\xA4\x96 halo", "\xF0\x9F\xA4\x96 halo"},
      {"\xF0\x9F\xA4 cut", r + r + r + " cut"},  // one U+FFFD per byte of a cut sequence
      {"caf\xC3\xA9 \x7e", "caf\xC3\xA9 \x7e"},
      // One lone control in plain text: the quick check must see each.
      {"a\x7f"
       "b",
       "a" + r + "b"},
      {"a\x1f"
       "b",
       "a" + r + "b"},
      {"a\xC2\x80"
       "b",
       "a" + r + "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::rowName(c.in));
    EXPECT_EQ(inert(c.in), c.out);
    // Plain text is printed as it is, without a copy: the check must agree with inert().
    EXPECT_EQ(holdsInertBytes(c.in), c.in != c.out);
  }
}

}  // namespace
}  // namespace ruvo::console
