#include "base/path.h"

#include <gtest/gtest.h>

namespace ruvo::path {
namespace {

struct Case {
  const char* in;
  const char* want;
};

TEST(Path, CleanPosix) {
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"a", "a"},
      {"/", "/"},
      {"//", "/"},
      {"/home/u/", "/home/u"},
      {"/home//u/./.ruvo", "/home/u/.ruvo"},
      {"a/../..", ".."},
      {"/../a", "/a"},
      {"a/b/../../c", "c"},
      {"./a/", "a"},
      {"a\\b", "a\\b"},  // a backslash is an ordinary character here
      {"C:/x", "C:/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean(c.in, Style::kPosix), c.want) << c.in;
}

TEST(Path, CleanWindows) {
  const Case cases[] = {
      {"", "."},
      {"a/b\\c", "a\\b\\c"},
      {"C:\\Users\\x\\", "C:\\Users\\x"},
      {"C:/Users//x/./.ruvo", "C:\\Users\\x\\.ruvo"},
      {"c:\\..\\a", "c:\\a"},  // nothing above a drive's root
      {"C:", "C:."},
      {"C:a\\..\\..", "C:.."},
      {"C:\\", "C:\\"},
      {"\\Users\\x", "\\Users\\x"},  // the current drive's root
      {"\\\\server\\share", "\\\\server\\share"},
      {"//server/share/x/../y/", "\\\\server\\share\\y"},
      {"\\\\server\\share\\..\\..", "\\\\server\\share\\"},
      {"\\\\server", "\\server"},  // no share: no volume
  };
  for (const Case& c : cases) EXPECT_EQ(clean(c.in, Style::kWindows), c.want) << c.in;
}

TEST(Path, JoinAndFolderInBothStyles) {
  struct JoinCase {
    Style style;
    const char* dir;
    const char* name;
    const char* want;
  } joins[] = {
      {Style::kPosix, "/home/u", ".ruvo", "/home/u/.ruvo"},
      {Style::kPosix, "/home/u/", ".ruvo", "/home/u/.ruvo"},
      {Style::kPosix, "", ".ruvo", ".ruvo"},  // no home: the current folder
      {Style::kPosix, "/", "config.json", "/config.json"},
      {Style::kWindows, "C:\\Users\\caf\xC3\xA9 \xF0\x9F\xA4\x96", ".ruvo",
       "C:\\Users\\caf\xC3\xA9 \xF0\x9F\xA4\x96\\.ruvo"},
      {Style::kWindows, "C:/Users/x/", ".ruvo", "C:\\Users\\x\\.ruvo"},
      {Style::kWindows, "", ".ruvo", ".ruvo"},
      {Style::kWindows, "C:", ".ruvo", "C:.ruvo"},
      {Style::kWindows, "\\\\server\\share", ".ruvo", "\\\\server\\share\\.ruvo"},
  };
  for (const JoinCase& c : joins) EXPECT_EQ(join(c.dir, c.name, c.style), c.want) << c.dir;

  struct FolderCase {
    Style style;
    const char* path;
    const char* want;
  } folders[] = {
      {Style::kPosix, "/home/u/.ruvo/config.json", "/home/u/.ruvo"},
      {Style::kPosix, "config.json", "."},
      {Style::kPosix, "/config.json", "/"},
      {Style::kWindows, "C:\\Users\\x\\.ruvo\\config.json", "C:\\Users\\x\\.ruvo"},
      {Style::kWindows, "C:/config.json", "C:\\"},
      {Style::kWindows, "C:config.json", "C:."},
      {Style::kWindows, "\\\\server\\share\\config.json", "\\\\server\\share\\"},
  };
  for (const FolderCase& c : folders) EXPECT_EQ(folderOf(c.path, c.style), c.want) << c.path;
}

}  // namespace
}  // namespace ruvo::path
