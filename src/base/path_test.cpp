/*
 * Checks the path functions as pure text, with tables of inputs and exact results. Each row or
 * table names its style instead of relying on the native default, so both sets of rules are tested
 * on whichever system runs them. clean() has one table per style, while join() and folderOf()
 * share a test whose rows mix the styles.
 */
#include "base/path.h"

#include <gtest/gtest.h>

#include "table.h"

namespace ruvo::path {
namespace {

using test::expectEachRow;
using test::rowName;
using test::TextRow;

TEST(Path, CleanPosix) {
  // In "a/../.." the first ".." removes "a"; the second finds nothing to remove and is kept,
  // because the path has no root. In "/../a" the root makes it drop out instead.
  const TextRow cases[] = {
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
  expectEachRow([](const std::string& in) { return clean(in, Style::kPosix); }, cases);
}

TEST(Path, CleanWindows) {
  // A bare "C:" gains a "." because it means the drive's current folder, not its root. "C:a\..\.."
  // has no root after the volume either, so its second ".." stays. With "\\server" no volume is
  // found, so the two leading separators shrink to one root separator.
  const TextRow cases[] = {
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
      // Paths the system takes exactly as written stay so.
      {"\\\\?\\C:\\Users\\x\\..\\.\\y/z", "\\\\?\\C:\\Users\\x\\..\\.\\y/z"},
      {"\\\\.\\C:\\Users\\x\\", "\\\\.\\C:\\Users\\x\\"},
  };
  expectEachRow([](const std::string& in) { return clean(in, Style::kWindows); }, cases);
}

TEST(Path, JoinAndFolderInBothStyles) {
  // A trailing separator on the folder does no harm: "C:/Users/x/" first becomes
  // "C:/Users/x/\.ruvo", and cleaning removes the empty element. Verbatim folders are not cleaned,
  // so there a "\" is added only when the folder does not already end in one.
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
      {Style::kWindows, "\\\\?\\C:\\Users\\x", ".ruvo", "\\\\?\\C:\\Users\\x\\.ruvo"},
      {Style::kWindows, "\\\\?\\C:\\", ".ruvo", "\\\\?\\C:\\.ruvo"},
      {Style::kWindows, "\\\\?\\UNC\\server\\share\\u", ".ruvo",
       "\\\\?\\UNC\\server\\share\\u\\.ruvo"},
      {Style::kWindows, "\\\\.\\C:\\Users\\x\\", ".ruvo", "\\\\.\\C:\\Users\\x\\.ruvo"},
      {Style::kWindows, "\\\\?\\C:\\Users\\x\\.ruvo", "config.json",
       "\\\\?\\C:\\Users\\x\\.ruvo\\config.json"},
  };
  for (const JoinCase& c : joins) {
    SCOPED_TRACE(rowName(c.dir, c.name));
    EXPECT_EQ(join(c.dir, c.name, c.style), c.want);
  }

  // "C:config.json" is cut back to its volume "C:", which cleans to "C:.". In "\\?\C:\config.json"
  // the last separator is at index 6, right where the volume ends, so it is kept as the root's. In
  // the longer "\\?\C:\Users" row it lies further on and is dropped.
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
      {Style::kWindows, "\\\\?\\C:\\Users\\x\\.ruvo\\config.json", "\\\\?\\C:\\Users\\x\\.ruvo"},
      {Style::kWindows, "\\\\?\\C:\\config.json", "\\\\?\\C:\\"},
      {Style::kWindows, "\\\\?\\UNC\\server\\share\\config.json", "\\\\?\\UNC\\server\\share\\"},
      {Style::kWindows, "\\\\.\\C:\\u\\config.json", "\\\\.\\C:\\u"},
      {Style::kPosix, "//?/C:/u/config.json", "/?/C:/u"},  // only Windows has them
  };
  for (const FolderCase& c : folders) {
    SCOPED_TRACE(rowName(c.path));
    EXPECT_EQ(folderOf(c.path, c.style), c.want);
  }
}

}  // namespace
}  // namespace ruvo::path
