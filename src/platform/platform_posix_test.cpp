// The POSIX side of the settings file calls: links, modes and FIFOs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/platform.h"
#include "temp_dir.h"

namespace ruvo::platform {
namespace {

namespace fs = std::filesystem;

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ + "/a/b"); }
  test::TempDir temp_;
  const std::string dir_ = temp_.path();
};

TEST_F(PosixFilesTest, LinksAreFollowedHopByHopFromEachLinksFolder) {
  temp_.write("a/b/real.json", "{}");
  fs::create_symlink("b/real.json", dir_ + "/a/hop");  // relative to a/
  fs::create_symlink("../hop", dir_ + "/a/b/first");   // relative to a/b/
  const FileLocation where = locateFile(dir_ + "/a/b/first");
  ASSERT_TRUE(where.ok) << where.cause;
  EXPECT_TRUE(where.exists);
  EXPECT_TRUE(fs::equivalent(where.target, dir_ + "/a/b/real.json")) << where.target;

  fs::create_symlink("missing.json", dir_ + "/a/dangling");
  const FileLocation dangling = locateFile(dir_ + "/a/dangling");
  EXPECT_TRUE(dangling.ok);
  EXPECT_FALSE(dangling.exists);
  EXPECT_EQ(dangling.target, dir_ + "/a/missing.json");

  fs::create_symlink("loop2", dir_ + "/a/loop1");
  fs::create_symlink("loop1", dir_ + "/a/loop2");
  const FileLocation loop = locateFile(dir_ + "/a/loop1");
  EXPECT_FALSE(loop.ok);
  EXPECT_EQ(loop.cause, "follow link " + dir_ + "/a/loop1: Too many levels of symbolic links");
}

TEST_F(PosixFilesTest, ReadingStopsAtTheSizeLimitAndAtAnythingButARegularFile) {
  std::string bytes;
  temp_.write("a/four", "1234");
  EXPECT_TRUE(readFileBounded(dir_ + "/a/four", 4, bytes));
  EXPECT_EQ(bytes, "1234");
  EXPECT_FALSE(readFileBounded(dir_ + "/a/four", 3, bytes));

  fs::create_symlink("four", dir_ + "/a/link");
  EXPECT_FALSE(readFileBounded(dir_ + "/a/link", 4, bytes));
  ASSERT_EQ(::mkfifo((dir_ + "/a/fifo").c_str(), 0600), 0);
  EXPECT_FALSE(readFileBounded(dir_ + "/a/fifo", 4, bytes));  // and returns at once
  ::chmod((dir_ + "/a/four").c_str(), 0606);
  EXPECT_FALSE(readFileBounded(dir_ + "/a/four", 4, bytes));
}

TEST_F(PosixFilesTest, ReplaceWritesMode0600UnderAnyUmask) {
  temp_.write("a/b/config.json", "old");
  ::chmod((dir_ + "/a/b/config.json").c_str(), 0);
  const mode_t old = ::umask(0777);
  std::string cause;
  const bool replaced = replaceFile(dir_ + "/a/b/config.json", "new", cause);
  ::umask(old);
  ASSERT_TRUE(replaced) << cause;
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/a/b/config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::string bytes;
  EXPECT_TRUE(readFileBounded(dir_ + "/a/b/config.json", 100, bytes));
  EXPECT_EQ(bytes, "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/a/b"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace ruvo::platform
