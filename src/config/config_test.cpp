/*
 * Runs loading, saving and path building against real files below a temporary home and checks the
 * values, problem texts, bytes and modes that result. The fixture swaps HOME for each test, so the
 * settings path leads into that folder instead of the user's own. The helper save() loads and
 * saves in one step; tests about a file that changes in between keep their own LoadedConfig and
 * pass it to saveConfig. Two tests fork a child for the limit or user rights they need and read
 * its verdict from the exit status. Where the settings folder's entries are counted, 1 means that
 * no temporary file stayed behind.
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
#include <optional>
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
    // Copied before setenv runs, because the pointer getenv returned may no longer be valid once
    // the variable changes.
    oldHome_ = old ? old : "";
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override { ::setenv("HOME", oldHome_.c_str(), 1); }
  std::string file() const { return home_ + "/.ruvo/config.json"; }
  // The unnamed stream is destroyed at the end of its statement, so the bytes are flushed and the
  // file is closed before a test loads it. Opening truncates, so each call replaces the old
  // content.
  void writeFile(const std::string& bytes) const {
    fs::create_directories(home_ + "/.ruvo");
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  // A file that cannot be opened gives "", just like an empty one; a test that must tell the two
  // apart needs another check.
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Must stay above home_, which is initialized from it: members are built in the order of
  // declaration.
  test::TempDir dir_;
  const std::string home_ = dir_.path();
  std::string oldHome_;
};

const Config kDefaults = defaultConfig();

// A run's load, as the program makes it, and a save of that run.
Config load() { return loadConfig().values; }
// Loads right before saving, so the record to compare with is what the file holds now. A test that
// needs an older load calls saveConfig itself.
SaveResult save(const Config& cfg) { return saveConfig(loadConfig(), cfg); }

TEST_F(ConfigTest, DefaultsAndTheDirectoryWithoutAFile) {
  EXPECT_EQ(kDefaults, (Config{.BaseURL = std::string("https://") + serviceHost() + "/v1",
                               .APIKey = "",
                               .Model = "ruvo"}));
  // Loading makes the folder as a side effect but leaves the file itself to the first save.
  EXPECT_EQ(load(), kDefaults);
  struct stat st {};
  ASSERT_EQ(::stat((home_ + "/.ruvo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(fs::exists(file()));
}

// A reported place is the first character that does not fit: in {"api_key":"K",} the comma is
// column 15, and the brace, where another key had to come, is column 16. Text that is cut short is
// reported one past its end, so 14 characters give column 15.
TEST_F(ConfigTest, LoadRules) {
  const std::string url = kDefaults.BaseURL;
  const std::string notJson = "not valid JSON ";
  // A row that leaves problem out expects a file that can be used, even when the values are all
  // defaults.
  struct Case {
    const char* file;
    Config want;
    std::string problem = "";
  } cases[] = {
      {R"({"api_key":"K"})", {url, "K", "ruvo"}},
      {R"({"base_url":"http://h/v1","api_key":"K","model":"m"})", {"http://h/v1", "K", "m"}},
      {R"({"model":null,"api_key":"K"})", {url, "K", "ruvo"}},
      {R"({"model":5,"api_key":"K"})", {url, "K", "ruvo"}},
      {R"({"model":{"x":1},"api_key":true,"base_url":["a"]})", {url, "", "ruvo"}},
      {R"({"api_key":"K",})", kDefaults, notJson + "(line 1, column 16)"},
      {"{\n  \"api_key\": \"K\"\n", kDefaults,
       "not valid JSON: it ends before its object does (line 3, column 1)"},
      {R"({"api_key":"K")", kDefaults,
       "not valid JSON: it ends before its object does (line 1, column 15)"},
      {"", kDefaults},
      {" \r\n\t", kDefaults},
      {R"({"api_key":"K"}{"model":"m"})", kDefaults,
       "text after the JSON object (line 1, column 16)"},
      {"{}\n\n  x", kDefaults, "text after the JSON object (line 3, column 3)"},
      {"\xEF\xBB\xBF{\"api_key\":\"K\"}", kDefaults,
       "it starts with a byte-order mark; save it as UTF-8 without one"},
      {R"(["api_key"])", kDefaults, "not a JSON object but an array"},
      {"null", kDefaults},
      {R"("K")", kDefaults, "not a JSON object but a string"},
      {" 12 ", kDefaults, "not a JSON object but a number"},
      {"false", kDefaults, "not a JSON object but true or false"},
      // Columns count characters, and a line's place survives what the reader rewrites before it.
      {"{\"m\\u00e9\xC3\xA9\xFF 1.5e9\": 1.5e9 x}", kDefaults, notJson + "(line 1, column 27)"},
      {"{\"a\":\"\x01\"}", kDefaults, notJson + "(line 1, column 7)"},
      {R"({"API_KEY":"K"})", {url, "K", "ruvo"}},
      {R"({"Api_Key":"K"})", {url, "K", "ruvo"}},
      {R"({"apikey":"K","api-key":"L"})", kDefaults},
      // Longer keys that begin with a field's key are other keys.
      {R"({"api_key_revoked":"old","model_previous":"m0","base_url2":"u","API_KEY_X":"y"})",
       kDefaults},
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
    const LoadedConfig got = loadConfig();
    EXPECT_EQ(got.values, c.want) << "got {" << got.values.BaseURL << ", " << got.values.APIKey
                                  << ", " << got.values.Model << "}";
    EXPECT_EQ(got.problem, c.problem);
    EXPECT_EQ(got.path, file());
  }
}

TEST_F(ConfigTest, AFolderInTheFilesPlaceGivesTheDefaultsAndSaysSo) {
  fs::create_directories(file());
  const LoadedConfig loaded = loadConfig();
  EXPECT_EQ(loaded.values, kDefaults);
  EXPECT_EQ(loaded.problem, "check file " + file() + ": not a regular file");
  // No bytes were read, so found stays empty although something is at the path.
  EXPECT_FALSE(loaded.found);
}

TEST_F(ConfigTest, SaveWritesTheFiveLineLayoutWithMode0600) {
  SaveResult saved = save(kDefaults);
  ASSERT_TRUE(saved.ok) << saved.cause;
  EXPECT_EQ(saved.path, file());
  EXPECT_EQ(readFile(file()),
            test::settingsText("https://" + std::string(serviceHost()) + "/v1", "", "ruvo"));
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type and keeps all twelve mode bits, so a stray set-user-ID or sticky
  // bit would fail here too.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(fs::directory_iterator(home_ + "/.ruvo")->path().filename(), "config.json");
}

TEST_F(ConfigTest, SaveThenLoadRoundTrips) {
  // Quotes, a backslash, a tab, a line end, U+2028 and control bytes must survive the escaping
  // both ways. Outer spaces must not be trimmed, and empty fields must come back empty, not as the
  // defaults.
  const Config records[] = {
      {"http://127.0.0.1:8080/v1", "k<e>y&\"\\/\t\n", "m\xE2\x80\xA8\xF0\x9F\xA4\x96"},
      {"", "", ""},
      {" spaced ", "  key  ", "\x01\x7f"},
  };
  for (const Config& cfg : records) {
    SCOPED_TRACE(test::rowName(cfg.BaseURL, cfg.APIKey, cfg.Model));
    ASSERT_TRUE(save(cfg).ok);
    EXPECT_EQ(load(), cfg);
  }
  save({.BaseURL = "u", .APIKey = "a<b>&", .Model = "m"});
  EXPECT_NE(readFile(file()).find(R"("a\u003cb\u003e\u0026")"), std::string::npos);
}

TEST_F(ConfigTest, SaveMakesTheFile0600DropsUnknownKeysAndWritesThroughSymlink) {
  writeFile(R"({"api_key":"old","extra":1})");
  ::chmod(file().c_str(), 0640);
  ASSERT_TRUE(save({.BaseURL = "u", .APIKey = "new", .Model = "m"}).ok);
  struct stat st {};
  ::stat(file().c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(readFile(file()).find("extra"), std::string::npos);

  fs::remove(file());
  fs::create_directories(home_ + "/elsewhere");
  std::ofstream(home_ + "/elsewhere/real.json") << "{}";
  // A relative link target is resolved from the folder that holds the link, here .ruvo, so it
  // leads to elsewhere/ in the home.
  fs::create_symlink("../elsewhere/real.json", file());
  SaveResult linked = save({.BaseURL = "u", .APIKey = "linked", .Model = "m"});
  ASSERT_TRUE(linked.ok) << linked.cause;
  // A rename over the link itself would leave a regular file here and real.json unchanged.
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_NE(readFile(home_ + "/elsewhere/real.json").find("linked"), std::string::npos);
  EXPECT_EQ(load().APIKey, "linked");
}

TEST_F(ConfigTest, FailedSaveKeepsTheOldFileAndSaysWhy) {
  writeFile("{\"api_key\":\"old\"}");
  const std::string before = readFile(file());
  // A write that fails part way: the file size limit stops it after a few bytes.
  pid_t child = ::fork();
  if (child == 0) {
    // The size limit binds a whole process, hence the child. With the signal ignored, a write past
    // 8 bytes fails with an error the save can report; the signal's default action would kill the
    // child. _exit then skips the destructors and exit handlers inherited from the test program.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    SaveResult saved = save({.BaseURL = "u", .APIKey = "new-key-long-enough", .Model = "m"});
    ::_exit(!saved.ok && saved.cause.find("write") == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Zero means that the save failed and its cause began with "write".
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readFile(file()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/.ruvo"), fs::directory_iterator()), 1);

  // The file is a directory: the rename cannot replace it.
  fs::remove(file());
  fs::create_directories(file());
  SaveResult saved = save(kDefaults);
  EXPECT_FALSE(saved.ok);
  EXPECT_FALSE(saved.cause.empty());
  EXPECT_TRUE(fs::is_directory(file()));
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
    // The child must own the file to change its mode, and the folder so that a refused save cannot
    // be blamed on missing rights there.
    for (const std::string& owned : {home_ + "/.ruvo", file()}) {
      ASSERT_EQ(::chown(owned.c_str(), kNobody, kNobody), 0);
    }
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once the user id is given up, the process no longer has the right to
    // change its group.
    if (root && (::setresgid(kNobody, kNobody, kNobody) != 0 ||
                 ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      ::_exit(3);
    }
    ::chmod(file().c_str(), 0);
    // Read while the mode is 000, so loaded carries the problem. After the next chmod the file
    // reads again, and only what loaded remembers can still stop the save.
    const LoadedConfig loaded = loadConfig();
    ::chmod(file().c_str(), 0600);  // readable again before the save
    // The child exits with 0 when the save is refused with the load's read error, 1 when it went
    // through and 2 when the cause is another one. rfind from position 0 tests for a prefix.
    const SaveResult saved =
        saveConfig(loaded, {loaded.values.BaseURL, loaded.values.APIKey, "baru"});
    ::_exit(saved.ok ? 1 : saved.cause.rfind("read file " + file() + ": ", 0) == 0 ? 0 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(readFile(file()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/.ruvo"), fs::directory_iterator()), 1);
}

// Whatever is wrong with the file, a save leaves it byte for byte as it was and names what is
// wrong.
TEST_F(ConfigTest, ASaveNeverReplacesAFileItCouldNotUse) {
  const std::string whole = test::settingsText("http://127.0.0.1:9/v1", "sk-lama", "m");
  // The layout ends in a line end and the closing brace, so the row cut by two characters lacks
  // just those. 2 << 20 spaces add 2 MiB after a valid object, so size alone makes that row
  // unusable.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a trailing comma", R"({"api_key":"sk-lama",})"},
      {"cut short", whole.substr(0, whole.size() - 2)},
      {"a byte-order mark", "\xEF\xBB\xBF" + whole},
      {"text after the object", whole + "\n}"},
      {"an array", "[" + whole + "]"},
      {"over 1 MiB", whole + std::string(2 << 20, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(c.bytes);
    const LoadedConfig loaded = loadConfig();
    ASSERT_FALSE(loaded.usable());
    // These are the defaults, with an empty key; writing them would lose the key the file still
    // holds.
    Config changed = loaded.values;
    changed.Model = "baru";
    const SaveResult saved = saveConfig(loaded, changed);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.cause, loaded.problem);
    // EXPECT_TRUE keeps a failure from printing the 2 MiB row.
    EXPECT_TRUE(readFile(file()) == c.bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/.ruvo"), fs::directory_iterator()), 1);
  }
}

// Another program (an editor, a second ruvo) rewrote the file between this run's load and its
// save: what it wrote stays, with the one field this run changed laid over it.
TEST_F(ConfigTest, ASaveLaysItsChangeOverWhatAnotherProgramWroteSinceTheLoad) {
  const std::string theirs = test::settingsText("http://127.0.0.1:7/v1", "sk-baru", "m2");
  // In the first row the run changes only the model, m to x, while the file moves to port 7,
  // sk-baru and m2; the result is port 7, sk-baru and x. With no file at load, the change is
  // counted from the defaults. A file removed since is written whole from the loaded values. An
  // empty file is usable at load, but one emptied in between makes the save fail.
  const struct {
    const char* name;
    std::optional<std::string> atLoad;  ///< none: there was no file
    std::optional<std::string> beforeSave;
    bool saved;
    std::string after;
  } cases[] = {
      {"rewritten", test::settingsText("http://127.0.0.1:9/v1", "sk-lama", "m"), theirs, true,
       test::settingsText("http://127.0.0.1:7/v1", "sk-baru", "x")},
      {"made since", std::nullopt, theirs, true,
       test::settingsText("http://127.0.0.1:7/v1", "sk-baru", "x")},
      {"removed since", theirs, std::nullopt, true,
       test::settingsText("http://127.0.0.1:7/v1", "sk-baru", "x")},
      {"half written", theirs, theirs.substr(0, 20), false, theirs.substr(0, 20)},
      {"emptied", theirs, "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the row before left; removing a missing file is no error, so the first row
    // passes too.
    fs::remove(file());
    if (c.atLoad) writeFile(*c.atLoad);
    const LoadedConfig loaded = loadConfig();
    ASSERT_TRUE(loaded.usable()) << loaded.problem;
    fs::remove(file());
    if (c.beforeSave) writeFile(*c.beforeSave);
    Config changed = loaded.values;
    changed.Model = "x";
    const SaveResult saved = saveConfig(loaded, changed);
    EXPECT_EQ(saved.ok, c.saved) << saved.cause;
    if (!c.saved) {
      EXPECT_EQ(saved.cause.rfind("another program changed it while it was saved, and ", 0), 0u)
          << saved.cause;
    }
    // For the emptied row a missing file would also read as "", so the count below is what shows
    // that the file is still there.
    EXPECT_EQ(readFile(file()), c.after);
    EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/.ruvo"), fs::directory_iterator()), 1);
  }
}

// A folder in the way of the settings folder is named as the cause, not what the write then meets.
TEST_F(ConfigTest, ASaveNamesWhyTheSettingsFolderCannotBeMade) {
  // A regular file takes the folder's name. The load ignores that the folder cannot be made and
  // finds no settings, so it stays usable; the save has to report the cause.
  std::ofstream(home_ + "/.ruvo") << "a file";
  const LoadedConfig loaded = loadConfig();
  EXPECT_TRUE(loaded.usable()) << loaded.problem;
  const SaveResult saved = saveConfig(loaded, kDefaults);
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.cause, "create folder " + home_ + "/.ruvo: a file of that name is in the way");
}

TEST_F(ConfigTest, HomeIsCleanedAndEmptyHomeMeansTheCurrentDirectory) {
  ::setenv("HOME", (home_ + "//sub/./").c_str(), 1);
  // The doubled slash, the "." and the trailing slash are gone, and sub, which did not exist, was
  // made along with .ruvo.
  EXPECT_EQ(getConfigPath(), home_ + "/sub/.ruvo/config.json");
  EXPECT_TRUE(fs::is_directory(home_ + "/sub/.ruvo"));

  const fs::path cwd = fs::current_path();
  fs::current_path(home_);
  ::setenv("HOME", "", 1);
  // The path is relative now, so the load and save below depend on the current folder, set to
  // home_ above.
  EXPECT_EQ(getConfigPath(), ".ruvo/config.json");
  ASSERT_TRUE(save({.BaseURL = "u", .APIKey = "k", .Model = "m"}).ok);
  EXPECT_EQ(load().APIKey, "k");
  // The current folder belongs to the whole process, so it goes back for later tests. The absolute
  // path below then proves where the relative save landed.
  fs::current_path(cwd);
  EXPECT_TRUE(fs::exists(home_ + "/.ruvo/config.json"));
}

}  // namespace
}  // namespace ruvo::config
