// The settings file calls as every system has them (Windows under wine): folders made with their
// parents, a bounded read, replacing a file that exists, and failures that leave nothing behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/path.h"
#include "platform/platform.h"
#include "platform/read_outcome_for_tests.h"

#ifdef _WIN32
#include <windows.h>

#include <thread>
#endif

namespace ruvo::platform {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path native(const std::string& utf8Path) {
  return fs::path(std::u8string(utf8Path.begin(), utf8Path.end()));
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = path::join(utf8(fs::temp_directory_path()), "ruvo-files-" + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(native(root_)));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(native(root_), ignored);
  }
  std::string at(const std::string& relative) const { return path::join(root_, relative); }
  std::vector<std::string> entries(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(native(folder))) {
      names.push_back(utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root_;
};

// A failure's cause names the step and the file, then the system's reason.
void expectReadFailure(const std::string& got, const std::string& file) {
  const std::string step = "read file " + file + ": ";
  EXPECT_EQ(got.rfind(step, 0), 0u) << got;
  EXPECT_GT(got.size(), step.size()) << got;
}

TEST_F(FilesTest, FoldersWithParentsAndNamesOutsideAscii) {
  const std::string folder = at("a/caf\xC3\xA9 \xF0\x9F\xA4\x96/b");
  std::string cause;
  EXPECT_TRUE(makeDirectories(folder, cause)) << cause;
  EXPECT_TRUE(makeDirectories(folder, cause)) << cause;  // already there: left as it is
  EXPECT_TRUE(fs::is_directory(native(folder)));
  ASSERT_TRUE(replaceFile(path::join(folder, "config.json"), "{}", cause)) << cause;
  EXPECT_EQ(entries(at("a")), std::vector<std::string>{"caf\xC3\xA9 \xF0\x9F\xA4\x96"});
  EXPECT_EQ(entries(folder), std::vector<std::string>{"config.json"});
}

TEST_F(FilesTest, ReplacingAFileThatExistsAndReadingItBack) {
  const std::string target = at("config.json");
  const FileLocation missing = locateFile(target);
  EXPECT_TRUE(missing.ok) << missing.cause;
  EXPECT_FALSE(missing.exists);

  std::string cause;
  ASSERT_TRUE(replaceFile(target, "first", cause)) << cause;
  ASSERT_TRUE(replaceFile(target, "second\r\n", cause)) << cause;  // over the first
  const FileLocation found = locateFile(target);
  ASSERT_TRUE(found.ok) << found.cause;
  EXPECT_TRUE(found.exists);
  EXPECT_EQ(readOf(found.target, 8), "read second\r\n");
  EXPECT_EQ(readOf(found.target, 7), "too large");
  EXPECT_EQ(readOf(at("missing.json"), 100), "missing");
  EXPECT_EQ(readOf(at("no folder/missing.json"), 100), "missing");
  expectReadFailure(readOf(root_, 100), root_);  // a folder is there, but is no file
  EXPECT_EQ(entries(root_), std::vector<std::string>{"config.json"});
}

TEST_F(FilesTest, AFolderInTheFilesPlaceIsRefusedAndLeavesNothingBehind) {
  const std::string target = at("config.json");
  std::string cause;
  ASSERT_TRUE(makeDirectories(path::join(target, "keep"), cause)) << cause;
  const FileLocation where = locateFile(target);
  EXPECT_FALSE(where.ok);
  EXPECT_FALSE(where.untrusted);
  EXPECT_EQ(where.cause.rfind("check file ", 0), 0u) << where.cause;
  EXPECT_FALSE(replaceFile(target, "new", cause));
  EXPECT_EQ(cause.rfind("replace: ", 0), 0u) << cause;
  EXPECT_GT(cause.size(), std::string("replace: ").size());
  EXPECT_EQ(entries(root_), std::vector<std::string>{"config.json"});
  EXPECT_TRUE(fs::is_directory(native(path::join(target, "keep"))));
}

// A guarded replace goes ahead only while the file holds what was expected, and otherwise says
// what it holds now and leaves it, and the folder, as they were.
TEST_F(FilesTest, AGuardedReplaceOnlyReplacesWhatItExpects) {
  const std::string target = at("config.json");
  const struct {
    const char* name;
    std::optional<std::string> before;    ///< none: no file
    std::optional<std::string> expected;  ///< none: expected to be missing
    GuardedReplace::Status status;
    std::string found;  ///< readOf() of what the outcome says the file holds, when changed
    std::string after;  ///< readOf() the file afterwards
  } cases[] = {
      {"as expected", "old", "old", GuardedReplace::kReplaced, "", "read new"},
      {"missing as expected", std::nullopt, std::nullopt, GuardedReplace::kReplaced, "",
       "read new"},
      {"changed", "theirs", "old", GuardedReplace::kChanged, "read theirs", "read theirs"},
      {"made since", "theirs", std::nullopt, GuardedReplace::kChanged, "read theirs",
       "read theirs"},
      {"removed since", std::nullopt, "old", GuardedReplace::kChanged, "missing", "missing"},
      {"grown too large", std::string(200, 'x'), "old", GuardedReplace::kChanged, "too large",
       "too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(native(target), ignored);
    std::string cause;
    if (c.before) {
      ASSERT_TRUE(replaceFile(target, *c.before, cause)) << cause;
    }
    const GuardedReplace outcome =
        replaceFileIf(target, "new", c.expected, 100, [](std::string_view) { return true; });
    EXPECT_EQ(outcome.status, c.status) << outcome.cause;
    if (c.status == GuardedReplace::kChanged) {
      switch (outcome.found.status) {
        case ReadResult::kRead:
          EXPECT_EQ("read " + outcome.bytes, c.found);
          break;
        case ReadResult::kMissing:
          EXPECT_EQ("missing", c.found);
          break;
        case ReadResult::kTooLarge:
          EXPECT_EQ("too large", c.found);
          break;
        case ReadResult::kFailed:
          ADD_FAILURE() << outcome.found.cause;
          break;
      }
    }
    EXPECT_EQ(readOf(target, 100), c.after);
    EXPECT_EQ(entries(root_), c.after == "missing" ? std::vector<std::string>{}
                                                   : std::vector<std::string>{"config.json"});
  }
}

// Why a settings folder cannot be made is said, not what the write into it meets afterwards.
TEST_F(FilesTest, AFolderThatCannotBeMadeSaysWhy) {
  std::string cause;
  ASSERT_TRUE(replaceFile(at("file"), "x", cause)) << cause;
  EXPECT_FALSE(makeDirectories(path::join(at("file"), "sub"), cause));
  EXPECT_EQ(cause, "create folder " + at("file") + ": a file of that name is in the way");
}

TEST_F(FilesTest, LeftoversAreOnlyTheTemporaryFilesOfThatName) {
  const std::string target = at("config.json");
  std::string cause;
  for (const char* name : {".config.json.a1B2c3", ".config.json.toolong", ".config.json.ab-123",
                           ".other.json.a1B2c3", "config.json"}) {
    ASSERT_TRUE(replaceFile(at(name), "x", cause)) << cause;
  }
  removeLeftovers(target);
  EXPECT_EQ(entries(root_), (std::vector<std::string>{".config.json.ab-123", ".config.json.toolong",
                                                      ".other.json.a1B2c3", "config.json"}));
}

#ifdef _WIN32
// The file opened elsewhere the way virus scanners, the search indexer, backup and sync tools and
// editors do: neither writable nor replaceable while it is open, and readable by others only when
// `share` says so.
HANDLE holdOpen(const std::string& file, DWORD share = FILE_SHARE_READ) {
  const fs::path where = native(file);
  return ::CreateFileW(where.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(FilesTest, AReplaceWaitsOutABriefHoldOnTheFile) {
  const std::string target = at("config.json");
  std::string cause;
  ASSERT_TRUE(replaceFile(target, "old", cause)) << cause;

  const HANDLE held = holdOpen(target);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    ::Sleep(60);
    ::CloseHandle(held);
  });
  const bool replaced = replaceFile(target, "new", cause);
  release.join();
  EXPECT_TRUE(replaced) << cause;
  EXPECT_EQ(readOf(target, 100), "read new");
  EXPECT_EQ(entries(root_), std::vector<std::string>{"config.json"});
}

TEST_F(FilesTest, AHoldThatOutlastsTheRetriesFailsAndKeepsTheOldFile) {
  const std::string target = at("config.json");
  std::string cause;
  ASSERT_TRUE(replaceFile(target, "old", cause)) << cause;
  const HANDLE held = holdOpen(target);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(replaceFile(target, "new", cause));
  ::CloseHandle(held);
  EXPECT_EQ(cause, "replace: in use by another process");
  EXPECT_EQ(readOf(target, 100), "read old");
  EXPECT_EQ(entries(root_), std::vector<std::string>{"config.json"});
}

// A hold that keeps readers out too. (A lock on the file's bytes is waited out the same way on
// Windows; wine does not keep another handle's reads out of a locked range, so it is not shown.)
TEST_F(FilesTest, AReadWaitsOutABriefHoldAndNamesALongerOne) {
  const std::string target = at("config.json");
  std::string cause;
  ASSERT_TRUE(replaceFile(target, "old", cause)) << cause;
  HANDLE held = holdOpen(target, 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // As long as the holds of such tools often are.
  std::thread release([held] {
    ::Sleep(400);
    ::CloseHandle(held);
  });
  EXPECT_EQ(readOf(target, 100), "read old");
  release.join();

  held = holdOpen(target, 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string failed = readOf(target, 100);
  ::CloseHandle(held);
  EXPECT_EQ(failed, "read file " + target + ": in use by another process");
  EXPECT_EQ(readOf(target, 100), "read old");
  EXPECT_EQ(entries(root_), std::vector<std::string>{"config.json"});
}

TEST_F(FilesTest, AReadOnlyFileIsNamedSo) {
  const std::string target = at("config.json");
  std::string cause;
  ASSERT_TRUE(replaceFile(target, "old", cause)) << cause;
  const fs::path where = native(target);
  ASSERT_TRUE(::SetFileAttributesW(where.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(replaceFile(target, "new", cause));
  EXPECT_EQ(cause, "replace: the file is read-only");
  ::SetFileAttributesW(where.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(readOf(target, 100), "read old");
  EXPECT_EQ(entries(root_), std::vector<std::string>{"config.json"});
}

// USERPROFILE in the long-path ("\\?\C:\...") and device ("\\.\C:\...") forms.
TEST_F(FilesTest, SettingsUnderAHomeInTheLongPathAndDeviceForms) {
  for (const char* prefix : {"\\\\?\\", "\\\\.\\"}) {
    SCOPED_TRACE(prefix);
    const std::string home = prefix + root_;
    const std::string file = path::join(path::join(home, ".ruvo"), "config.json");
    EXPECT_EQ(file.rfind(home + "\\.ruvo\\", 0), 0u) << file;
    std::string cause;
    ASSERT_TRUE(makeDirectories(path::folderOf(file), cause)) << cause;
    ASSERT_TRUE(replaceFile(file, prefix, cause)) << cause;
    const FileLocation where = locateFile(file);
    ASSERT_TRUE(where.ok) << where.cause;
    EXPECT_EQ(readOf(where.target, 100), std::string("read ") + prefix);
    EXPECT_EQ(readOf(at(".ruvo/config.json"), 100), std::string("read ") + prefix);
  }
}
#endif

}  // namespace
}  // namespace ruvo::platform
