// login, model and config end to end: what each prints, what the settings file holds afterwards,
// and that a failed save never claims success.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "e2e_fixture.h"

extern char** environ;

namespace ruvo::test {
namespace {

const std::string kSaved = "\xE2\x9C\x85 API Key berhasil disimpan!\n";
const std::string kNoKey = "\xE2\x9D\x8C API Key belum diatur. Gunakan: ruvo login <api_key>\n";
const std::string kDefaultUrl = "https://" RUVO_SERVICE_HOST "/v1";

std::string fileOf(const std::string& url, const std::string& key, const std::string& model) {
  return "{\n  \"base_url\": \"" + url + "\",\n  \"api_key\": \"" + key + "\",\n  \"model\": \"" +
         model + "\"\n}";
}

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
      {{"config", "extra"},
       "Konfigurasi Ruvo CLI:\n- Base URL: " + kDefaultUrl + "\n- Model: ruvo\n- API Key: \n",
       ""},
      {{"model", "ruvo-pro-reasoning", "x"},
       "\xE2\x9C\x85 Model default diganti ke: ruvo-pro-reasoning\n",
       fileOf(kDefaultUrl, "", "ruvo-pro-reasoning")},
      {{"model", ""}, "\xE2\x9C\x85 Model default diganti ke: \n", fileOf(kDefaultUrl, "", "")},
      {{"login", ""}, kSaved + kNoKey, fileOf(kDefaultUrl, "", "ruvo")},
  };
  for (const auto& c : cases) {
    TempDir fresh;
    RunOptions options;
    options.home = fresh.path();
    RunResult r = runRuvo(c.args, options);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(fresh.read(".ruvo/config.json"), c.fileAfter) << c.args[0];
    EXPECT_EQ(fresh.exists(".ruvo/config.json"), !c.fileAfter.empty());
  }
  EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(SettingsTest, LoginStoresTheKeyThenShowsItsStatus) {
  const std::string url = service_.baseUrl();
  home_.write(".ruvo/config.json", R"({"base_url":")" + url + R"(","model":"m","extra":[1]})");
  EXPECT_EQ(runOk({"login", "  sk-baru  ", "extra"}),
            kSaved + "\xE2\x9D\x8C API Key tidak valid: tidak dikenal\n");
  EXPECT_EQ(file(), fileOf(url, "  sk-baru  ", "m"));
  ASSERT_EQ(service_.requestCount(), 1u);
  EXPECT_EQ(service_.requests()[0].header("Authorization"), "Bearer   sk-baru");

  EXPECT_EQ(runOk({"model"}), "Model aktif: m\nGunakan: ruvo model <nama-model>\n");
  EXPECT_EQ(runOk({"model", "baru<&>"}), "\xE2\x9C\x85 Model default diganti ke: baru<&>\n");
  EXPECT_EQ(file(), fileOf(url, "  sk-baru  ", "baru\\u003c\\u0026\\u003e"));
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
              fileOf(kDefaultUrl, "", "m-" + std::string(c.name)))
        << c.name;
    RunResult shown = runRuvo({"model"}, options);
    EXPECT_EQ(shown.out,
              "Model aktif: m-" + std::string(c.name) + "\nGunakan: ruvo model <nama-model>\n");
    EXPECT_EQ(saved.err + shown.err, "");
  }
}

TEST_F(SettingsTest, NewFileIs0600AndAnExistingModeIsKept) {
  if (targetIsWindows()) GTEST_SKIP() << "mode bits are POSIX only";
  useService();
  ::unlink((home_.path() + "/.ruvo/config.json").c_str());
  runOk({"model", "a"});
  EXPECT_EQ(mode(), 0600u);
  ::chmod((home_.path() + "/.ruvo/config.json").c_str(), 0644);
  runOk({"model", "b"});
  EXPECT_EQ(mode(), 0644u);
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
    useService(c.key, "m");
    EXPECT_EQ(runOk({"config"}), "Konfigurasi Ruvo CLI:\n- Base URL: " + service_.baseUrl() +
                                     "\n- Model: m\n- API Key: " + c.shown + "\n");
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
    if (now == fileOf(url, "key", model)) {
      ++saved;
      last = model;
    } else if (now != fileOf(url, "key", last)) {
      ++partial;
      ADD_FAILURE() << "round " << round << " left: " << now;
    }
  }
  std::printf("kill during save: %d rounds, %d saved before the kill, %d partial files\n", kRounds,
              saved, partial);
  EXPECT_EQ(partial, 0);
}

}  // namespace
}  // namespace ruvo::test
