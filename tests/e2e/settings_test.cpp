// login, model and config end to end: what each prints, what the settings file holds afterwards,
// and that a failed save never claims success.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <thread>

#include "e2e_fixture.h"
#include "settings_text.h"

extern char** environ;

namespace ruvo::test {
namespace {

const std::string kSaved = "\xE2\x9C\x85 API Key berhasil disimpan!\n";
const std::string kNoKey = "\xE2\x9D\x8C API Key belum diatur. Gunakan: ruvo login <api_key>\n";
const std::string kDefaultUrl = "https://" RUVO_SERVICE_HOST "/v1";

// The names in `folder`, sorted: a save must leave no temporary file behind.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class SettingsTest : public E2eTest {
 protected:
  void SetUp() override {
    service_.setHandler([](const RecordedRequest&) {
      return Reply::plain(200, R"({"valid":false,"error":"tidak dikenal"})");
    });
  }
  std::string file() const { return home_.read(".ruvo/config.json"); }
  unsigned mode() const {
    struct stat st {};
    ::stat((home_.path() + "/.ruvo/config.json").c_str(), &st);
    return st.st_mode & 07777;
  }
};

TEST_F(SettingsTest, CommandsWithoutAFile) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string fileAfter;  // "" = no file
  } cases[] = {
      {{"login"}, "Gunakan: ruvo login <api_key>\n", ""},
      {{"model"}, "Model aktif: ruvo\nGunakan: ruvo model <nama-model>\n", ""},
      {{"config", "extra"}, configListing(kDefaultUrl, "ruvo", ""), ""},
      {{"model", "ruvo-pro-reasoning", "x"},
       "\xE2\x9C\x85 Model default diganti ke: ruvo-pro-reasoning\n",
       settingsText(kDefaultUrl, "", "ruvo-pro-reasoning")},
      {{"model", ""},
       "\xE2\x9C\x85 Model default diganti ke: \n",
       settingsText(kDefaultUrl, "", "")},
      {{"login", ""}, kSaved + kNoKey, settingsText(kDefaultUrl, "", "ruvo")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.args));
    TempDir fresh;
    RunOptions options;
    options.home = fresh.path();
    RunResult r = runRuvo(c.args, options);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(fresh.read(".ruvo/config.json"), c.fileAfter);
    EXPECT_EQ(fresh.exists(".ruvo/config.json"), !c.fileAfter.empty());
  }
  EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(SettingsTest, LoginStoresTheKeyThenShowsItsStatus) {
  const std::string url = service_.baseUrl();
  home_.write(".ruvo/config.json", R"({"base_url":")" + url + R"(","model":"m","extra":[1]})");
  EXPECT_EQ(runOk({"login", "  sk-baru  ", "extra"}),
            kSaved + "\xE2\x9D\x8C API Key tidak valid: tidak dikenal\n");
  EXPECT_EQ(file(), settingsText(url, "  sk-baru  ", "m"));
  ASSERT_EQ(service_.requestCount(), 1u);
  EXPECT_EQ(service_.requests()[0].header("Authorization"), "Bearer   sk-baru");

  EXPECT_EQ(runOk({"model"}), "Model aktif: m\nGunakan: ruvo model <nama-model>\n");
  EXPECT_EQ(runOk({"model", "baru<&>"}), "\xE2\x9C\x85 Model default diganti ke: baru<&>\n");
  EXPECT_EQ(file(), settingsText(url, "  sk-baru  ", "baru\\u003c\\u0026\\u003e"));
  EXPECT_EQ(runOk({"model"}), "Model aktif: baru<&>\nGunakan: ruvo model <nama-model>\n");
  EXPECT_EQ(service_.requestCount(), 1u);
  // Each save replaced the file that the one before it made, and left nothing else.
  EXPECT_EQ(entriesOf(home_.path() + "/.ruvo"), std::vector<std::string>{"config.json"});
}

// The home directory comes from HOME (USERPROFILE on Windows): a name outside ASCII is used as it
// is; without one, the settings live in the current folder.
TEST_F(SettingsTest, HomeDirectoryOutsideAsciiEmptyAndUnset) {
  struct Case {
    const char* name;
    std::string home;    // under home_; "-" for none at all
    std::string folder;  // where .ruvo/config.json must be, under home_
  } cases[] = {
      {"not ascii", "caf\xC3\xA9 \xF0\x9F\xA4\x96", "caf\xC3\xA9 \xF0\x9F\xA4\x96"},
      {"empty", "", "work"},
      {"unset", "-", "work"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    root.write("work/.keep", "");
    root.write(c.folder + "/.keep", "");
    RunOptions options;
    options.homeUnset = c.home == "-";
    options.home = c.home.empty() ? "" : root.path() + "/" + c.home;
    options.workDir = root.path() + "/work";
    RunResult saved = runRuvo({"model", "m-" + std::string(c.name)}, options);
    EXPECT_EQ(saved.out, "\xE2\x9C\x85 Model default diganti ke: m-" + std::string(c.name) + "\n");
    EXPECT_EQ(root.read(c.folder + "/.ruvo/config.json"),
              settingsText(kDefaultUrl, "", "m-" + std::string(c.name)));
    RunResult shown = runRuvo({"model"}, options);
    EXPECT_EQ(shown.out,
              "Model aktif: m-" + std::string(c.name) + "\nGunakan: ruvo model <nama-model>\n");
    EXPECT_EQ(saved.err + shown.err, "");
  }
}

// What a path holds, in one comparable word: "missing", "link", "fifo", "device", "folder" with
// the names in it ("folder a b"), or "file 0600 <bytes>".
std::string describe(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISCHR(st.st_mode)) return "device";
  if (S_ISDIR(st.st_mode)) {
    std::string folder = "folder";
    for (const std::string& name : entriesOf(path)) folder += " " + name;
    return folder;
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
  std::ifstream in(path, std::ios::binary);
  return std::string("file ") + mode + " " +
         std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A character device of our own that behaves like /dev/null; a FIFO where nodes cannot be made.
void makeDeviceStandIn(const std::string& path) {
  if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) ::mkfifo(path.c_str(), 0666);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// In FileCase::after: the path holds what it held before the run.
const std::string kUnchanged = "unchanged";

// Settings files in the situations an attacker or an accident leaves them in. Paths in `out` and
// `after` are relative to HOME, written "~" in `out`; "{url}" is the fake service's base address.
// Where the settings must not be used, the command is mostly `model`: `login` would then check the
// key at the default address, which a test must never reach. Each run has an HTTPS proxy on a
// closed loopback port, so a `login` that wrongly goes on reaches no further than that.
struct FileCase {
  const char* name;
  std::function<void(const std::string& home, const std::string& url)> arrange;
  std::vector<std::string> args;
  std::string out;
  std::vector<std::pair<std::string, std::string>> after;  // path, describe() of it
  std::size_t requests = 0;
  /// Who it holds for: root reads a file of mode 000, which no other user can.
  enum Runner { kAnyUser, kRootOnly, kOthersOnly } runner = kAnyUser;
};

// The user that ruvo runs as in SettingsFileTest; the files the rows make belong to it.
uid_t gRunner = ::geteuid();

// Whether `user` can start the binary under test: every folder above it must let others through,
// which a clone inside root's own home (mode 0700) does not. Under an emulator the wrapper is read
// by sh and the program by the emulator.
bool binaryReachableBy(const passwd& user) {
  const std::string binary = ruvoBinary(), program = targetProgram();
  const int mode = targetIsEmulated() ? R_OK | X_OK : X_OK;
  const pid_t child = ::fork();
  if (child == 0) {
    // The service's threads run in this process: the child makes system calls only (libc's
    // set*id would try to reach every thread of the parent).
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
        ::syscall(SYS_setresgid, user.pw_gid, user.pw_gid, user.pw_gid) != 0 ||
        ::syscall(SYS_setresuid, user.pw_uid, user.pw_uid, user.pw_uid) != 0) {
      ::_exit(1);
    }
    ::_exit(::access(binary.c_str(), mode) == 0 && ::access(program.c_str(), mode) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

class SettingsFileTest : public SettingsTest {
 protected:
  void SetUp() override {
    if (targetIsWindows())
      GTEST_SKIP() << "links, modes, owners and device files are POSIX matters";
    SettingsTest::SetUp();
  }
  // Runs the rows as the test's own user and, when that is root, again as an unprivileged user:
  // root's files are trusted by everyone, so the rules for other users are only seen then.
  void runCasesAsEachUser(const std::vector<FileCase>& cases) {
    runCases(cases);
    if (::geteuid() != 0) return;
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    if (!binaryReachableBy(*nobody)) {
      GTEST_SKIP() << "the rows for another user need " << ruvoBinary()
                   << " within reach of user nobody; a folder above it is closed to others";
    }
    SCOPED_TRACE("as nobody");
    gRunner = nobody->pw_uid;
    const std::string ids = std::to_string(nobody->pw_uid);
    launcher_ = {"/usr/bin/setpriv", "--reuid=" + ids, "--regid=" + std::to_string(nobody->pw_gid),
                 "--clear-groups", "--"};
    runCases(cases);
    launcher_.clear();
    gRunner = ::geteuid();
  }

  void runCases(const std::vector<FileCase>& cases) {
    const std::string url = service_.baseUrl();
    for (const FileCase& c : cases) {
      if (c.runner == FileCase::kRootOnly && gRunner != 0) continue;
      if (c.runner == FileCase::kOthersOnly && gRunner == 0) continue;
      SCOPED_TRACE(c.name);
      TempDir home;
      ::mkdir((home.path() + "/.ruvo").c_str(), 0755);
      ::mkdir((home.path() + "/elsewhere").c_str(), 0755);
      for (const char* folder : {"", "/.ruvo", "/elsewhere"}) {
        ::lchown((home.path() + folder).c_str(), gRunner, static_cast<gid_t>(-1));
      }
      c.arrange(home.path(), url);
      std::vector<std::string> before;
      for (const auto& entry : c.after) before.push_back(describe(home.path() + "/" + entry.first));
      const std::size_t requestsBefore = service_.requestCount();
      RunOptions options;
      options.home = home.path();
      options.launcher = launcher_;
      const RunResult r = runRuvo(c.args, options);
      EXPECT_EQ(r.out, replaceAll(replaceAll(c.out, "~", home.path()), "{url}", url));
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.exitCode, 0);
      for (std::size_t i = 0; i < c.after.size(); ++i) {
        const auto& [path, want] = c.after[i];
        SCOPED_TRACE(path);
        EXPECT_EQ(describe(home.path() + "/" + path),
                  want == kUnchanged ? before[i] : replaceAll(want, "{url}", url));
      }
      EXPECT_EQ(service_.requestCount() - requestsBefore, c.requests);
    }
  }

  std::vector<std::string> launcher_;
};

const std::string kFailed = "\xE2\x9D\x8C Gagal menyimpan konfigurasi ke ~/.ruvo/config.json: ";
const std::string kUnusable =
    "\xE2\x9D\x8C Berkas konfigurasi ~/.ruvo/config.json tidak bisa dipakai: ";
const std::string kInvalid = "\xE2\x9D\x8C API Key tidak valid: tidak dikenal\n";
const std::string kModelB = "\xE2\x9C\x85 Model default diganti ke: b\n";

void put(const std::string& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
  ::lchown(path.c_str(), gRunner, static_cast<gid_t>(-1));
}

void linkSettingsTo(const std::string& home, const std::string& target) {
  ::symlink((home + "/" + target).c_str(), (home + "/.ruvo/config.json").c_str());
}

TEST_F(SettingsFileTest, LinksAreFollowedOnlyToRegularFiles) {
  const std::string planted = settingsText("{url}", "old", "m");
  runCasesAsEachUser({
      {"link to a FIFO",
       [](const std::string& home, const std::string&) {
         ::mkfifo((home + "/elsewhere/fifo").c_str(), 0600);
         linkSettingsTo(home, "elsewhere/fifo");
       },
       {"model", "b"},
       kFailed + "check file ~/elsewhere/fifo: not a regular file\n",
       {{".ruvo/config.json", "link"}, {"elsewhere/fifo", "fifo"}}},
      {"link to a device",
       [](const std::string& home, const std::string&) {
         makeDeviceStandIn(home + "/elsewhere/null");
         linkSettingsTo(home, "elsewhere/null");
       },
       {"model", "b"},
       kFailed + "check file ~/elsewhere/null: not a regular file\n",
       {{".ruvo/config.json", "link"}, {"elsewhere/null", kUnchanged}}},
      {"link to a regular file elsewhere",
       [&](const std::string& home, const std::string& url) {
         put(home + "/elsewhere/real.json", settingsText(url, "old", "m"), 0644);
         linkSettingsTo(home, "elsewhere/real.json");
       },
       {"login", "sk-baru"},
       kSaved + kInvalid,
       {{".ruvo/config.json", "link"},
        {"elsewhere/real.json", "file 0600 " + settingsText("{url}", "sk-baru", "m")}},
       1},
      {"link to a missing file",
       [](const std::string& home, const std::string&) {
         linkSettingsTo(home, "elsewhere/new.json");
       },
       {"model", "b"},
       kModelB,
       {{".ruvo/config.json", "link"},
        {"elsewhere/new.json", "file 0600 " + settingsText(kDefaultUrl, "", "b")}}},
      {"link into a folder writable by others",
       [&](const std::string& home, const std::string& url) {
         put(home + "/elsewhere/real.json", settingsText(url, "old", "m"), 0600);
         ::chmod((home + "/elsewhere").c_str(), 0777);
         linkSettingsTo(home, "elsewhere/real.json");
       },
       {"model", "b"},
       kFailed + "check folder ~/elsewhere: writable by others\n",
       {{"elsewhere/real.json", "file 0600 " + planted}}},
      {"link to a folder",
       [](const std::string& home, const std::string&) { linkSettingsTo(home, "elsewhere"); },
       {"model", "b"},
       kFailed + "check file ~/elsewhere: not a regular file\n",
       {{".ruvo/config.json", "link"}, {"elsewhere", "folder"}}},
  });
}

TEST_F(SettingsFileTest, ModesSizesAndLeftovers) {
  const std::string planted = settingsText("{url}", "old", "m");
  runCasesAsEachUser({
      {"no file yet",
       [](const std::string&, const std::string&) {},
       {"model", "b"},
       kModelB,
       {{".ruvo/config.json", "file 0600 " + settingsText(kDefaultUrl, "", "b")}}},
      {"mode 0644 before the save",
       [](const std::string& home, const std::string& url) {
         put(home + "/.ruvo/config.json", settingsText(url, "old", "m"), 0644);
       },
       {"login", "sk-baru"},
       kSaved + kInvalid,
       {{".ruvo/config.json", "file 0600 " + settingsText("{url}", "sk-baru", "m")}},
       1},
      {"mode 000 before the save",
       [](const std::string& home, const std::string& url) {
         put(home + "/.ruvo/config.json", settingsText(url, "old", "m"), 0);
       },
       {"model", "b"},
       kModelB,
       {{".ruvo/config.json", "file 0600 " + settingsText("{url}", "old", "b")}},
       0,
       FileCase::kRootOnly},
      {"a file writable by others",
       [](const std::string& home, const std::string& url) {
         put(home + "/.ruvo/config.json", settingsText(url, "old", "m"), 0666);
       },
       {"model", "b"},
       kFailed + "check file ~/.ruvo/config.json: writable by others\n",
       {{".ruvo/config.json", "file 0666 " + planted}}},
      {"a folder writable by others",
       [](const std::string& home, const std::string& url) {
         put(home + "/.ruvo/config.json", settingsText(url, "old", "m"), 0600);
         ::chmod((home + "/.ruvo").c_str(), 0777);
       },
       {"model", "b"},
       kFailed + "check folder ~/.ruvo: writable by others\n",
       {{".ruvo/config.json", "file 0600 " + planted}}},
      {"a folder writable by others is not read",
       [](const std::string& home, const std::string& url) {
         put(home + "/.ruvo/config.json", settingsText(url, "old", "m"), 0600);
         ::chmod((home + "/.ruvo").c_str(), 0777);
       },
       {"config"},
       configListing(kDefaultUrl, "ruvo", ""),
       {}},
      {"a 2 MiB file is not read",
       [](const std::string& home, const std::string& url) {
         put(home + "/.ruvo/config.json", settingsText(url, "old", "m") + std::string(2 << 20, ' '),
             0600);
       },
       {"config"},
       configListing(kDefaultUrl, "ruvo", "") + kUnusable + "it is larger than 1 MiB\n",
       {}},
      {"a leftover of an interrupted save",
       [](const std::string& home, const std::string& url) {
         put(home + "/.ruvo/config.json", settingsText(url, "old", "m"), 0600);
         put(home + "/.ruvo/.config.json.Ab12Cd", settingsText(url, "leftover-key", "m"), 0600);
         put(home + "/.ruvo/.config.json.keep", "not ours", 0600);
       },
       {"model", "b"},
       kModelB,
       {{".ruvo/.config.json.Ab12Cd", "missing"},
        {".ruvo/.config.json.keep", "file 0600 not ours"}}},
  });
}

// A file that is there but cannot be read may hold a key and the address it goes to: nothing is
// sent without them, and a save, which would put the defaults in its place, fails and leaves file
// and folder alone.
TEST_F(SettingsFileTest, AFileThatCannotBeReadIsNeverReplacedNorSentWithout) {
  // With a leftover of an interrupted save: a save that does not happen does not tidy up either.
  const auto unreadable = [](const std::string& home, const std::string& url) {
    put(home + "/.ruvo/config.json", settingsText(url, "old", "m"), 0);
    put(home + "/.ruvo/.config.json.Ab12Cd", settingsText(url, "leftover-key", "m"), 0600);
  };
  const std::string why = "read file ~/.ruvo/config.json: Permission denied\n";
  const std::vector<std::pair<std::string, std::string>> untouched = {
      {".ruvo/config.json", kUnchanged}, {".ruvo", kUnchanged}};
  const auto row = [&](const char* name, std::vector<std::string> args, std::string out) {
    return FileCase{name,      unreadable, std::move(args),      std::move(out),
                    untouched, 0,          FileCase::kOthersOnly};
  };
  const std::string listing = configListing(kDefaultUrl, "ruvo", "");
  runCasesAsEachUser({
      row("model", {"model", "b"}, kFailed + why),
      row("login", {"login", "sk-baru"}, kFailed + why),
      row("model shown", {"model"},
          "Model aktif: ruvo\nGunakan: ruvo model <nama-model>\n" + kUnusable + why),
      row("config", {"config"}, listing + kUnusable + why),
      row("a question", {"apa", "kabar"}, kUnusable + why),
      row("chat", {"chat"}, kUnusable + why),
      row("token", {"token"}, kUnusable + why),
      row("balance", {"balance"}, kUnusable + why),
  });
}

TEST_F(SettingsFileTest, SettingsOfAnotherUserAreNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  // Neither root nor nobody (the two users the rows run as), and no account of this system.
  const uid_t other = 4242;
  ASSERT_EQ(::getpwuid(other), nullptr);
  const std::string planted = settingsText("{url}", "old", "m");
  const auto plantFileOfAnother = [&](const std::string& home, const std::string& url) {
    put(home + "/.ruvo/config.json", settingsText(url, "old", "m"), 0600);
    ::chown((home + "/.ruvo/config.json").c_str(), other, static_cast<gid_t>(-1));
  };
  runCasesAsEachUser({
      {"a file of root is trusted by every user",
       [&](const std::string& home, const std::string& url) {
         put(home + "/.ruvo/config.json", settingsText(url, "old", "m"), 0644);
         ::lchown((home + "/.ruvo/config.json").c_str(), 0, static_cast<gid_t>(-1));
       },
       {"config"},
       configListing("{url}", "m", "********"),
       {}},
      {"a folder of another user",
       [&](const std::string& home, const std::string& url) {
         put(home + "/.ruvo/config.json", settingsText(url, "old", "m"), 0600);
         ::chown((home + "/.ruvo").c_str(), other, static_cast<gid_t>(-1));
       },
       {"model", "b"},
       kFailed + "check folder ~/.ruvo: owned by another user\n",
       {{".ruvo/config.json", "file 0600 " + planted}}},
      {"a file of another user",
       plantFileOfAnother,
       {"model", "b"},
       kFailed + "check file ~/.ruvo/config.json: owned by another user\n",
       {{".ruvo/config.json", "file 0600 " + planted}}},
      {"a file of another user is not read",
       plantFileOfAnother,
       {"model"},
       "Model aktif: ruvo\nGunakan: ruvo model <nama-model>\n",
       {}},
      {"a leftover of another user stays",
       [&](const std::string& home, const std::string&) {
         put(home + "/.ruvo/.config.json.Zz9Yy8", "theirs", 0600);
         ::chown((home + "/.ruvo/.config.json.Zz9Yy8").c_str(), other, static_cast<gid_t>(-1));
       },
       {"model", "b"},
       kModelB,
       {{".ruvo/.config.json.Zz9Yy8", "file 0600 theirs"}}},
  });
}

TEST_F(SettingsTest, ConfigNeverShowsTheKeyWhole) {
  struct Case {
    std::string key, shown;
  } cases[] = {
      {"sk-1234567890abcdef", "sk-1****cdef"},
      {"0123456789abcdef", "0123****cdef"},
      {"0123456789abcde", "********"},
      {"a", "********"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.key));
    useService(c.key, "m");
    EXPECT_EQ(runOk({"config"}), configListing(service_.baseUrl(), "m", c.shown));
  }
  EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(SettingsTest, FailedSavePrintsOneFailureLineAndSendsNothing) {
  // The settings file is a directory: it cannot be replaced.
  home_.write(".ruvo/config.json/keep", "");
  const std::string prefix = "\xE2\x9D\x8C Gagal menyimpan konfigurasi ke " +
                             shownPath(home_.path() + "/.ruvo/config.json") + ": ";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"login", "sk-new"}, std::vector<std::string>{"model", "x"}}) {
    SCOPED_TRACE(rowName(args));
    const std::string out = runOk(args);
    EXPECT_EQ(out.substr(0, prefix.size()), prefix) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.find("\xE2\x9C\x85"), std::string::npos);
    EXPECT_EQ(out.find("sk-new"), std::string::npos);
  }
  EXPECT_EQ(service_.requestCount(), 0u);
  EXPECT_TRUE(home_.exists(".ruvo/config.json/keep"));
  EXPECT_EQ(entriesOf(home_.path() + "/.ruvo"), std::vector<std::string>{"config.json"});
}

TEST_F(SettingsTest, FailedWriteKeepsTheOldFileWhole) {
  useService("old-key", "old-model");
  const std::string before = file();
  // No file may grow past 0 bytes, so writing the new record fails part way.
  home_.write("limited.sh", "trap '' XFSZ; ulimit -f 0; HOME=\"$1\" exec \"$2\" \"$3\" \"$4\"\n");
  for (const char* command : {"login", "model"}) {
    SCOPED_TRACE(command);
    const std::string line = "/bin/bash '" + home_.path() + "/limited.sh' '" + home_.path() +
                             "' '" + ruvoBinary() + "' " + std::string(command) + " new-value";
    FILE* shell = ::popen(line.c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, shell) != nullptr) out += buffer;
    EXPECT_EQ(::pclose(shell), 0);
    EXPECT_EQ(out.rfind("\xE2\x9D\x8C Gagal menyimpan konfigurasi ke ", 0), 0u) << out;
    EXPECT_EQ(file(), before);
  }
  EXPECT_EQ(service_.requestCount(), 0u);
}

// Windows editors and PowerShell 5.1 write a byte-order mark or UTF-16, and anyone can make a
// typo. Such a file names the user's own server and key, so nothing may go out on the defaults
// instead: every command that would contact the service says what is wrong and sends nothing,
// the listings show the defaults and say it too, and a save leaves the file byte for byte.
TEST_F(SettingsTest, AFileThatCannotBeUsedIsNamedAndNothingIsSent) {
  const std::string url = service_.baseUrl();
  const std::string whole = settingsText(url, "sk-lama", "m");
  std::string utf16 = "\xFF\xFE";
  for (const char c : whole) utf16 += std::string{c, '\0'};
  const std::string notJson = "not valid JSON ";
  const struct {
    const char* name;
    std::string bytes;
    std::string why;  ///< what the line says is wrong
    bool folder = false;
  } forms[] = {
      {"a trailing comma", R"({"base_url":")" + url + R"(","api_key":"sk-lama",})",
       notJson + "(line 1, column " + std::to_string(36 + url.size()) + ")"},
      {"cut short", whole.substr(0, whole.size() - 2),
       "not valid JSON: it ends before its object does (line 4, column 15)"},
      {"text after the object", whole + "\n}", "text after the JSON object (line 6, column 1)"},
      {"a byte-order mark", "\xEF\xBB\xBF" + whole,
       "it starts with a byte-order mark; save it as UTF-8 without one"},
      {"UTF-16", utf16, "it is saved as UTF-16; save it as UTF-8 without a byte-order mark"},
      {"a NUL byte", whole.substr(0, 5) + '\0' + whole.substr(5), notJson + "(line 2, column 4)"},
      {"an array", "[" + whole + "]", "not a JSON object but an array"},
      {"a string", "\"sk-lama\"", "not a JSON object but a string"},
      {"a number", "42", "not a JSON object but a number"},
      {"true", "true", "not a JSON object but true or false"},
      {"over 1 MiB", whole + std::string(2 << 20, ' '), "it is larger than 1 MiB"},
      {"a folder in its place", "", "check file ~/.ruvo/config.json: not a regular file", true},
  };
  const std::string listing = configListing(kDefaultUrl, "ruvo", "");
  const std::string shown = shownPath(home_.path() + "/.ruvo/config.json");
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    const std::string why = replaceAll(form.why, "~/.ruvo/config.json", shown) + "\n";
    const std::string unusable =
        "\xE2\x9D\x8C Berkas konfigurasi " + shown + " tidak bisa dipakai: " + why;
    const std::string failed = "\xE2\x9D\x8C Gagal menyimpan konfigurasi ke " + shown + ": " + why;
    const struct {
      std::vector<std::string> args;
      std::string out;
    } commands[] = {
        {{"apa", "kabar"}, unusable},
        {{"chat"}, unusable},
        {{"token"}, unusable},
        {{"balance"}, unusable},
        {{"login", "sk-baru"}, failed},
        {{"model", "b"}, failed},
        {{"model"}, "Model aktif: ruvo\nGunakan: ruvo model <nama-model>\n" + unusable},
        {{"config"}, listing + unusable},
        {{"login"}, "Gunakan: ruvo login <api_key>\n"},
    };
    std::filesystem::remove_all(home_.path() + "/.ruvo");
    if (form.folder) {
      home_.write(".ruvo/config.json/keep", "");
    } else {
      home_.write(".ruvo/config.json", form.bytes);
    }
    for (const auto& command : commands) {
      SCOPED_TRACE(rowName(command.args));
      EXPECT_EQ(runOk(command.args, "halo\n"), command.out);
      if (form.folder) {
        EXPECT_EQ(entriesOf(home_.path() + "/.ruvo/config.json"), std::vector<std::string>{"keep"});
      } else {
        EXPECT_TRUE(file() == form.bytes);
      }
      EXPECT_EQ(entriesOf(home_.path() + "/.ruvo"), std::vector<std::string>{"config.json"});
    }
    // The usage text contacts nothing, and stays as it is.
    EXPECT_EQ(runOk({"--help"}).find("\xE2\x9D\x8C"), std::string::npos);
  }
  EXPECT_EQ(service_.requestCount(), 0u);
}

// A save that cannot be made says why in the user's terms: what stands where the settings folder
// must be, and on Windows a file marked read-only (under wine, a file without write permission).
TEST_F(SettingsTest, WhyASaveFailsIsNamed) {
  const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1";
  const std::string before = settingsText(url, "sk-lama", "m");
  const std::string folder = shownPath(home_.path() + "/.ruvo");
  const std::string failed = "\xE2\x9D\x8C Gagal menyimpan konfigurasi ke " +
                             shownPath(home_.path() + "/.ruvo/config.json") + ": ";
  std::filesystem::remove_all(home_.path() + "/.ruvo");
  home_.write(".ruvo", "not a folder");
  EXPECT_EQ(runOk({"model", "b"}),
            failed + "create folder " + folder + ": a file of that name is in the way\n");
  EXPECT_EQ(home_.read(".ruvo"), "not a folder");
  if (targetIsWindows()) {
    std::filesystem::remove(home_.path() + "/.ruvo");
    home_.write(".ruvo/config.json", before);
    ::chmod((home_.path() + "/.ruvo/config.json").c_str(), 0444);
    EXPECT_EQ(runOk({"model", "b"}), failed + "replace: the file is read-only\n");
    EXPECT_EQ(file(), before);
    EXPECT_EQ(entriesOf(home_.path() + "/.ruvo"), std::vector<std::string>{"config.json"});
  }
  EXPECT_EQ(service_.requestCount(), 0u);
}

// What the reading rules take as no settings, or keep to their defaults, is no reason to stop.
TEST_F(SettingsTest, NoSettingsAndAWronglyTypedValueAreStillUsed) {
  const std::string url = service_.baseUrl();
  const std::string defaults = configListing(kDefaultUrl, "ruvo", "");
  for (const char* bytes : {"", " \r\n\t ", "null"}) {
    SCOPED_TRACE(rowName(bytes));
    home_.write(".ruvo/config.json", bytes);
    EXPECT_EQ(runOk({"config"}), defaults);
    EXPECT_EQ(runOk({"model", "b"}), kModelB);
    EXPECT_EQ(file(), settingsText(kDefaultUrl, "", "b"));
  }
  home_.write(".ruvo/config.json", R"({"base_url":")" + url + R"(","model":5,"api_key":true})");
  service_.setHandler([](const RecordedRequest&) {
    return Reply::plain(200,
                        "data: {\"choices\":[{\"delta\":{\"content\":\"Hai\"}}]}\n\n"
                        "data: [DONE]\n\n");
  });
  EXPECT_EQ(runOk({"apa", "kabar"}), "Hai\n");
  ASSERT_EQ(service_.requestCount(), 1u);
  EXPECT_NE(service_.requests()[0].body.find(R"("model":"ruvo")"), std::string::npos);
}

// Virus scanners, backup and sync tools and editors on Windows open a file that has just changed
// without letting others read it, for a few hundred milliseconds. ruvo.exe waits such a hold out,
// in the load as in the save; a hold that outlasts the wait fails the save, which leaves the file
// as it was. The launcher that starts ruvo.exe under wine takes the hold just before it.
TEST_F(SettingsTest, AFileHeldByAnotherProgramIsWaitedForOrLeftAlone) {
  if (!targetIsWindows()) GTEST_SKIP() << "a hold that keeps readers out is a Windows matter";
  const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1";
  const std::string before = settingsText(url, "sk-lama", "m");
  const std::string shown = shownPath(home_.path() + "/.ruvo/config.json");
  const std::string why = "read file " + shown + ": in use by another process\n";
  const std::string failed = "\xE2\x9D\x8C Gagal menyimpan konfigurasi ke " + shown + ": " + why;
  const std::string unusable =
      "\xE2\x9D\x8C Berkas konfigurasi " + shown + " tidak bisa dipakai: " + why;
  const struct {
    const char* name;
    const char* holdMs;
    std::vector<std::string> args;
    std::string out;
    std::string after;
  } cases[] = {
      {"a brief hold", "700", {"model", "b"}, kModelB, settingsText(url, "sk-lama", "b")},
      {"a hold that outlasts the wait", "30000", {"model", "b"}, failed, before},
      {"a hold that outlasts the wait, login", "30000", {"login", "sk-baru"}, failed, before},
      {"a hold that outlasts the wait, a question", "30000", {"apa", "kabar"}, unusable, before},
      {"a hold that outlasts the wait, chat", "30000", {"chat"}, unusable, before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home_.write(".ruvo/config.json", before);
    RunOptions options;
    options.home = home_.path();
    options.extraEnv = {std::string("RUVO_LAUNCH_HOLD_SETTINGS=") + c.holdMs};
    const RunResult r = runRuvo(c.args, options);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);  // 125: the launcher could not hold the file
    EXPECT_EQ(file(), c.after);
    EXPECT_EQ(entriesOf(home_.path() + "/.ruvo"), std::vector<std::string>{"config.json"});
  }
  EXPECT_EQ(service_.requestCount(), 0u);
}

// An editor that saves in place (the file emptied, then written a few bytes at a time) while
// `ruvo model x` runs, started at moments spread over the whole run: the editor's content, its new
// key with it, is never lost. ruvo either lays its model over what the editor wrote, or refuses
// and leaves the editor's file alone.
TEST_F(SettingsTest, AnEditorRewritingTheFileInPlaceNeverLosesItsKey) {
  const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1";
  const std::string ours = settingsText(url, "sk-lama", "m");
  const std::string theirs = settingsText(url, "sk-baru-dari-editor", "m2");
  const std::string theirsWithX = settingsText(url, "sk-baru-dari-editor", "x");
  const std::string settings = home_.path() + "/.ruvo/config.json";
  const auto editor = [&](std::chrono::microseconds after) {
    std::this_thread::sleep_for(after);
    const int fd = ::open(settings.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) return;
    for (std::size_t at = 0; at < theirs.size(); at += 8) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const std::size_t n = std::min<std::size_t>(8, theirs.size() - at);
      if (::write(fd, theirs.data() + at, n) != static_cast<ssize_t>(n)) break;
    }
    ::close(fd);
  };
  // How long one save takes here (under wine, most of it is starting ruvo.exe).
  home_.write(".ruvo/config.json", ours);
  const auto started = std::chrono::steady_clock::now();
  runOk({"model", "y"});
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  constexpr int kTimings = 40;
  int merged = 0, refused = 0, editorLast = 0;
  for (int round = 0; round <= kTimings; ++round) {
    SCOPED_TRACE("editor starts " + std::to_string(round) + "/" + std::to_string(kTimings) +
                 " into the run");
    home_.write(".ruvo/config.json", ours);
    std::thread writing(editor, span * round / kTimings);
    const std::string out = runOk({"model", "x"});
    writing.join();
    const std::string after = file();
    EXPECT_TRUE(after == theirs || after == theirsWithX) << after;
    if (out == "\xE2\x9C\x85 Model default diganti ke: x\n") {
      (after == theirsWithX ? merged : editorLast) += 1;
    } else {
      EXPECT_EQ(out.rfind("\xE2\x9D\x8C Gagal menyimpan konfigurasi ke ", 0), 0u) << out;
      EXPECT_EQ(after, theirs);
      ++refused;
    }
    EXPECT_EQ(entriesOf(home_.path() + "/.ruvo"), std::vector<std::string>{"config.json"});
  }
  std::printf("editor timings: %d merged, %d refused, %d where the editor wrote last\n", merged,
              refused, editorLast);
  EXPECT_EQ(service_.requestCount(), 0u);
}

// Kills `ruvo model` at random moments, many times; the file must always hold one whole record.
TEST_F(SettingsTest, KillDuringSaveNeverLeavesAPartialFile) {
  if (targetIsWindows())
    GTEST_SKIP() << "a kill within 6 ms lands before wine has started ruvo.exe";
  const std::string url = service_.baseUrl();
  useService("key", "m0");
  const std::string homeEnv = "HOME=" + home_.path();
  std::mt19937 random(42);
  constexpr int kRounds = 300;
  int partial = 0, saved = 0;
  std::string last = "m0";
  for (int round = 1; round <= kRounds; ++round) {
    const std::string model = "model-" + std::to_string(round) + std::string(round % 50, 'x');
    std::vector<std::string> argvStrings = {ruvoBinary(), "model", model};
    std::vector<char*> argv;
    for (auto& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::string envHome = homeEnv;
    char* envp[] = {envHome.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::usleep(static_cast<useconds_t>(random() % 6000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    const std::string now = home_.read(".ruvo/config.json");
    if (now == settingsText(url, "key", model)) {
      ++saved;
      last = model;
    } else if (now != settingsText(url, "key", last)) {
      ++partial;
      ADD_FAILURE() << "round " << round << " left: " << now;
    }
  }
  // A killed save can leave its temporary file, holding the key; the next whole save clears them.
  const auto temporaries = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home_.path() + "/.ruvo")) {
      count += entry.path().filename().string().starts_with(".config.json.");
    }
    return count;
  };
  const int left = temporaries();
  runOk({"model", "after-the-kills"});
  std::printf(
      "kill during save: %d rounds, %d saved before the kill, %d partial files, "
      "%d temporary files left before the next save\n",
      kRounds, saved, partial, left);
  EXPECT_EQ(partial, 0);
  EXPECT_EQ(temporaries(), 0);
}

}  // namespace
}  // namespace ruvo::test
