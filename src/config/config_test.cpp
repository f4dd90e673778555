/*
 * Runs the settings code against a real file system. ConfigTest points HOME into a temporary
 * directory, so getConfigPath() resolves there, and the tests plant and inspect files through
 * file(), writeFile() and readFile(). Cases that need a file size limit or another user run in
 * forked children, which report to the parent through their exit codes. HOME and the current
 * directory belong to the whole process, so these tests must not run in parallel threads.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings_text.h"
#include "table.h"
#include "temp_dir.h"

namespace ruvo::config {
namespace {

namespace fs = std::filesystem;

// Points HOME at a fresh directory for one test and puts everything back afterwards.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("HOME");
    oldHome_ = old ? old : "";
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override { ::setenv("HOME", oldHome_.c_str(), 1); }
  std::string file() const { return home_ + "/.ruvo/config.json"; }
  // Makes the directory itself, since a test may plant a file before any call to getConfigPath().
  // The temporary stream closes at the end of its statement, so the bytes are written out before
  // the code under test opens the file.
  void writeFile(const std::string& bytes) const {
    fs::create_directories(home_ + "/.ruvo");
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  // A file that cannot be opened gives "" and no test failure.
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Must stay above home_, which is initialized from it: members are built in declaration order.
  test::TempDir dir_;
  const std::string home_ = dir_.path();
  std::string oldHome_;
};

const Config kDefaults = defaultConfig();

TEST_F(ConfigTest, DefaultsAndTheDirectoryWithoutAFile) {
  EXPECT_EQ(kDefaults, (Config{.BaseURL = std::string("https://") + serviceHost() + "/v1",
                               .APIKey = "",
                               .Model = "ruvo"}));
  // Loading creates the settings directory through getConfigPath() but not the file, which the
  // checks below tell apart.
  EXPECT_EQ(loadConfig(), kDefaults);
  struct stat st {};
  ASSERT_EQ(::stat((home_ + "/.ruvo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ConfigTest, LoadRules) {
  const std::string url = kDefaults.BaseURL;
  // A wrongly typed or null value costs just its own field: {"model":5,"api_key":"K"} keeps "K"
  // and the default model. A syntax error costs the whole file: {"api_key":"K",} gives the
  // defaults although "K" came before the stray comma. Key names match in any letter case, the
  // last duplicate wins, and an empty string is a value that replaces the default. Bytes and
  // escapes that are not valid text turn into the replacement character.
  struct Case {
    const char* file;
    Config want;
  } cases[] = {
      {R"({"api_key":"K"})", {url, "K", "ruvo"}},
      {R"({"base_url":"http://h/v1","api_key":"K","model":"m"})", {"http://h/v1", "K", "m"}},
      {R"({"model":null,"api_key":"K"})", {url, "K", "ruvo"}},
      {R"({"model":5,"api_key":"K"})", {url, "K", "ruvo"}},
      {R"({"model":{"x":1},"api_key":true,"base_url":["a"]})", {url, "", "ruvo"}},
      {R"({"api_key":"K",})", kDefaults},
      {R"({"api_key":"K")", kDefaults},
      {"", kDefaults},
      {R"({"api_key":"K"}{"model":"m"})", kDefaults},
      {"\xEF\xBB\xBF{\"api_key\":\"K\"}", kDefaults},
      {R"(["api_key"])", kDefaults},
      {"null", kDefaults},
      {R"("K")", kDefaults},
      {R"({"API_KEY":"K"})", {url, "K", "ruvo"}},
      {R"({"Api_Key":"K"})", {url, "K", "ruvo"}},
      {R"({"apikey":"K","api-key":"L"})", kDefaults},
      {R"({"api_key":"A","api_key":"B"})", {url, "B", "ruvo"}},
      {R"({"model":""})", {url, "", ""}},
      {R"({"extra":{"deep":[1,{"model":"no"}]},"model":"m"})", {url, "", "m"}},
      {R"({"api_key":"a\u003cb\ud83d\ude80\ud800"})",
       {url, "a<b\xF0\x9F\x9A\x80\xEF\xBF\xBD", "ruvo"}},
      {"{\"api_key\":\"x\xFFy\"}", {url, "x\xEF\xBF\xBDy", "ruvo"}},
      {" \n\t{\"model\":\"  padded \"}\r\n", {url, "", "  padded "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::rowName(c.file));
    writeFile(c.file);
    Config got = loadConfig();
    EXPECT_EQ(got, c.want) << "got {" << got.BaseURL << ", " << got.APIKey << ", " << got.Model
                           << "}";
  }
}

TEST_F(ConfigTest, UnreadableFileGivesDefaults) {
  fs::create_directories(file());  // a directory where the file should be
  EXPECT_EQ(loadConfig(), kDefaults);
}

TEST_F(ConfigTest, SaveWritesTheFiveLineLayoutWithMode0600) {
  SaveResult saved = saveConfig(kDefaults);
  ASSERT_TRUE(saved.ok) << saved.cause;
  EXPECT_EQ(saved.path, file());
  EXPECT_EQ(readFile(file()),
            test::settingsText("https://" + std::string(serviceHost()) + "/v1", "", "ruvo"));
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits,
  // so none of those may be set either.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(fs::directory_iterator(home_ + "/.ruvo")->path().filename(), "config.json");
}

TEST_F(ConfigTest, SaveThenLoadRoundTrips) {
  // The record of empty strings shows that an empty value is written and read back as such; were
  // it left out, the load would put the defaults in its place.
  const Config records[] = {
      {"http://127.0.0.1:8080/v1", "k<e>y&\"\\/\t\n", "m\xE2\x80\xA8\xF0\x9F\xA4\x96"},
      {"", "", ""},
      {" spaced ", "  key  ", "\x01\x7f"},
  };
  for (const Config& cfg : records) {
    SCOPED_TRACE(test::rowName(cfg.BaseURL, cfg.APIKey, cfg.Model));
    ASSERT_TRUE(saveConfig(cfg).ok);
    EXPECT_EQ(loadConfig(), cfg);
  }
  saveConfig({.BaseURL = "u", .APIKey = "a<b>&", .Model = "m"});
  // The round trip cannot show this, because reading undoes the escapes; the raw bytes have to be
  // searched.
  EXPECT_NE(readFile(file()).find(R"("a\u003cb\u003e\u0026")"), std::string::npos);
}

TEST_F(ConfigTest, SaveMakesTheFile0600DropsUnknownKeysAndWritesThroughSymlink) {
  // The unknown member and the 0640 mode set below are both there to be lost: the save writes just
  // the fields of Config and does not take over the old file's mode.
  writeFile(R"({"api_key":"old","extra":1})");
  ::chmod(file().c_str(), 0640);
  ASSERT_TRUE(saveConfig({.BaseURL = "u", .APIKey = "new", .Model = "m"}).ok);
  struct stat st {};
  ::stat(file().c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(readFile(file()).find("extra"), std::string::npos);

  fs::remove(file());
  fs::create_directories(home_ + "/elsewhere");
  std::ofstream(home_ + "/elsewhere/real.json") << "{}";
  // A relative link resolves from the directory that holds it, here .ruvo, and not from the
  // current directory.
  fs::create_symlink("../elsewhere/real.json", file());
  SaveResult linked = saveConfig({.BaseURL = "u", .APIKey = "linked", .Model = "m"});
  ASSERT_TRUE(linked.ok) << linked.cause;
  // A rename onto the link's own path would have put a regular file in its place.
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_NE(readFile(home_ + "/elsewhere/real.json").find("linked"), std::string::npos);
  EXPECT_EQ(loadConfig().APIKey, "linked");
}

TEST_F(ConfigTest, FailedSaveKeepsTheOldFileAndSaysWhy) {
  writeFile("{\"api_key\":\"old\"}");
  const std::string before = readFile(file());
  // A write that fails part way: the file size limit stops it after a few bytes.
  pid_t child = ::fork();
  // The limit and the signal setting would last for the rest of the process, so a child takes
  // them. It leaves through _exit(), which skips the destructors and exit handlers it inherited
  // from the parent.
  if (child == 0) {
    // By default this signal kills the process at the limit; ignored, it lets write() return an
    // error that saveConfig() can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // Eight bytes is less than any encoded record needs, so the write is bound to stop part way.
    rlimit limit{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    SaveResult saved = saveConfig({.BaseURL = "u", .APIKey = "new-key-long-enough", .Model = "m"});
    ::_exit(!saved.ok && saved.cause.find("write") == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readFile(file()), before);
  // One entry means that the old file is alone: the partly written temporary file was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/.ruvo"), fs::directory_iterator()), 1);

  // The file is a directory: the rename cannot replace it.
  fs::remove(file());
  fs::create_directories(file());
  SaveResult saved = saveConfig(kDefaults);
  EXPECT_FALSE(saved.ok);
  EXPECT_FALSE(saved.cause.empty());
  EXPECT_TRUE(fs::is_directory(file()));
  // The single entry is the directory itself, with neither a temporary file nor a backup beside
  // it.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/.ruvo"), fs::directory_iterator()), 1);
}

// A file the load could not read is not replaced by a save of the same run, even once it reads:
// the record to save holds defaults where the file holds what the run never saw. (A program that
// held the file through the load and let go just before the save would otherwise cost the key.)
TEST_F(ConfigTest, ASaveNeverReplacesWhatTheLoadCouldNotRead) {
  writeFile(test::settingsText("http://127.0.0.1:9/v1", "sk-lama", "m"));
  const std::string before = readFile(file());
  // Root reads a file of mode 000, so there the load runs in a child as an ordinary user.
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  if (root) {
    ::chmod(home_.c_str(), 0755);
    // The child must own both: as an ordinary user it has to change the file's mode, and a
    // settings file or folder that another user could change is refused for a different reason
    // than the one tested.
    for (const std::string& owned : {home_ + "/.ruvo", file()}) {
      ASSERT_EQ(::chown(owned.c_str(), kNobody, kNobody), 0);
    }
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, because once the user id is given up the process may no longer change
    // its group.
    if (root && (::setresgid(kNobody, kNobody, kNobody) != 0 ||
                 ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      ::_exit(3);
    }
    ::chmod(file().c_str(), 0);
    // Gives the defaults and leaves the read error in unreadAtLoad(), which the save below
    // consults.
    const Config loaded = loadConfig();
    ::chmod(file().c_str(), 0600);  // readable again before the save
    // The file is readable by now, so just the remembered cause can stop this save. Exit code 0
    // means it was refused with that cause, 1 that it went through, 2 that it failed for another
    // reason; 3 above means the user could not be switched.
    const SaveResult saved = saveConfig({loaded.BaseURL, loaded.APIKey, "baru"});
    ::_exit(saved.ok ? 1 : saved.cause.rfind("read file " + file() + ": ", 0) == 0 ? 0 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(readFile(file()), before);
  // The refusal comes before mayReplace() could keep a copy, so no .bak file appears.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/.ruvo"), fs::directory_iterator()), 1);
}

TEST_F(ConfigTest, HomeIsCleanedAndEmptyHomeMeansTheCurrentDirectory) {
  ::setenv("HOME", (home_ + "//sub/./").c_str(), 1);
  EXPECT_EQ(getConfigPath(), home_ + "/sub/.ruvo/config.json");
  EXPECT_TRUE(fs::is_directory(home_ + "/sub/.ruvo"));

  // Kept so that the directory can be put back: with HOME empty the settings path is relative, and
  // the save and load must run from home_ to stay inside the test's own directory.
  const fs::path cwd = fs::current_path();
  fs::current_path(home_);
  ::setenv("HOME", "", 1);
  EXPECT_EQ(getConfigPath(), ".ruvo/config.json");
  ASSERT_TRUE(saveConfig({.BaseURL = "u", .APIKey = "k", .Model = "m"}).ok);
  EXPECT_EQ(loadConfig().APIKey, "k");
  fs::current_path(cwd);
  // Checked by absolute path after the return to the old directory, which proves that the relative
  // path led into home_.
  EXPECT_TRUE(fs::exists(home_ + "/.ruvo/config.json"));
}

}  // namespace
}  // namespace ruvo::config
