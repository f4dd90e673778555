// The POSIX side of the settings file calls: links, modes and FIFOs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/read_outcome_for_tests.h"
#include "temp_dir.h"

namespace ruvo::platform {
namespace {

namespace fs = std::filesystem;

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ + "/a/b"); }
  test::TempDir temp_;
  // Initialised from temp_, so it must stay declared after it: members are built in declaration
  // order.
  const std::string dir_ = temp_.path();
};

TEST_F(PosixFilesTest, LinksAreFollowedHopByHopFromEachLinksFolder) {
  temp_.write("a/b/real.json", "{}");
  fs::create_symlink("b/real.json", dir_ + "/a/hop");  // relative to a/
  // From a/b/first the hops give a/b/../hop, then a/b/../b/real.json. locateFile() joins each
  // target to its link's folder without tidying the "..", so the result is compared by file
  // identity, not as text.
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
  // Neither link ever resolves, so locateFile() gives up once its hop limit is passed. The cause
  // names the path that was asked for, not the link it had reached.
  const FileLocation loop = locateFile(dir_ + "/a/loop1");
  EXPECT_FALSE(loop.ok);
  EXPECT_EQ(loop.cause, "follow link " + dir_ + "/a/loop1: Too many levels of symbolic links");
}

// Only a file that is not there counts as missing: anything else that stops the read is a failure
// with its cause, since the file's content is then unknown rather than absent.
TEST_F(PosixFilesTest, ReadingStopsAtTheSizeLimitAndAtAnythingButARegularFile) {
  const std::string a = dir_ + "/a";
  temp_.write("a/four", "1234");
  temp_.write("a/shared", "1234");
  ::chmod((a + "/shared").c_str(), 0606);
  fs::create_symlink("four", a + "/link");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here; the
  // non-blocking open returns, and the file type check then refuses it.
  ASSERT_EQ(::mkfifo((a + "/fifo").c_str(), 0600), 0);
  // "gone/deeper" and "four/x" differ in errno: a missing folder gives ENOENT and counts as
  // missing, while a regular file used as a folder gives ENOTDIR and is a failure.
  const struct {
    std::string name;
    std::size_t limit;
    std::string want;
  } cases[] = {
      {"four", 4, "read 1234"},
      {"four", 3, "too large"},
      {"gone", 4, "missing"},
      {"gone/deeper", 4, "missing"},
      {"link", 4, "read file " + a + "/link: Too many levels of symbolic links"},
      {"fifo", 4, "read file " + a + "/fifo: not a regular file"},  // and returns at once
      {"b", 4, "read file " + a + "/b: not a regular file"},
      {"shared", 4, "read file " + a + "/shared: writable by others"},
      {"four/x", 4, "read file " + a + "/four/x: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readOf(a + "/" + c.name, c.limit), c.want);
  }
}

TEST_F(PosixFilesTest, ReplaceWritesMode0600UnderAnyUmask) {
  temp_.write("a/b/config.json", "old");
  ::chmod((dir_ + "/a/b/config.json").c_str(), 0);
  // This mask strips every permission bit from the temporary file at creation, so only the
  // explicit fchmod() can yield 0600. The mask is process-wide, so it is restored before the first
  // ASSERT, which could leave the test early.
  const mode_t old = ::umask(0777);
  std::string cause;
  const bool replaced = replaceFile(dir_ + "/a/b/config.json", "new", cause);
  ::umask(old);
  ASSERT_TRUE(replaced) << cause;
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/a/b/config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(readOf(dir_ + "/a/b/config.json", 100), "read new");
  // A single entry shows the temporary file was moved over the target, not left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/a/b"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace ruvo::platform
