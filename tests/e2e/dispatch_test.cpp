// The command line: usage text, the command table, and the one-shot route for everything else.

#include <sys/stat.h>

#include "e2e_fixture.h"

namespace ruvo::test {
namespace {

// Compares the program's standard output and the request bodies it sends with exact text. One test
// gives each usage form a new home directory and expects this text, a directory for the settings
// and no request. The other points the settings at the fake service and expects each unknown word
// to become a prompt in a single request.
const std::string kUsage =
    "\xF0\x9F\x9A\x80 Ruvo AI Agent CLI - V2.1\n"
    "Penggunaan:\n"
    "  ruvo \"pertanyaan kamu\"     Eksekusi prompt kilat satu baris\n"
    "  ruvo chat                  Masuk ke sesi percakapan interaktif\n"
    "  ruvo token                 Cek sisa saldo token & kuota Agent AI\n"
    "  ruvo balance               Cek status token akun kamu\n"
    "  ruvo model <model-name>    Ganti model default (contoh: ruvo, ruvo-pro-reasoning)\n"
    "  ruvo login <api-key>       Set API key Ruvo AI kamu\n"
    "  ruvo config                Lihat konfigurasi aktif saat ini\n";

using DispatchTest = E2eTest;

TEST_F(DispatchTest, UsageTextForNoArgumentsAndTheHelpForms) {
  const std::vector<std::vector<std::string>> forms = {
      {}, {"-h"}, {"--help"}, {"-h", "chat"}, {"--help", "token"}};
  // The first argument decides: "-h" followed by "chat" still prints the usage and starts no
  // conversation.
  for (const auto& args : forms) {
    SCOPED_TRACE(rowName(args));
    // With a new home for each form, a directory left by an earlier run cannot satisfy the checks
    // below.
    TempDir fresh;
    RunOptions options;
    options.home = fresh.path();
    RunResult r = runRuvo(args, options);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    // Loading the settings ran first, so the settings directory exists, empty.
    struct stat st {};
    EXPECT_EQ(::stat((fresh.path() + "/.ruvo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(fresh.exists(".ruvo/config.json"));
  }
  EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(DispatchTest, EverythingElseIsAOneShotPrompt) {
  useService();
  struct Case {
    std::vector<std::string> args;
    std::string prompt;  // as JSON string content
  } cases[] = {
      {{"help"}, "help"},
      {{"-help"}, "-help"},
      {{"Chat"}, "Chat"},
      {{"TOKEN"}, "TOKEN"},
      {{"exit"}, "exit"},
      {{"--verbose", "x"}, "--verbose x"},
      {{"apa", "kabar  dunia"}, "apa kabar  dunia"},
      {{""}, ""},
      {{"", "b"}, " b"},
  };
  // Command names match exactly, so "Chat" is a prompt. Arguments are joined by one space and keep
  // their own spacing: "" and "b" give " b".
  for (const auto& c : cases) {
    SCOPED_TRACE(rowName(c.args));
    // The service counts across the cases, so the difference shows that this run sent exactly one
    // request.
    const std::size_t before = service_.requestCount();
    EXPECT_EQ(runOk(c.args), "\n");
    auto requests = service_.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().body,
              "{\"messages\":[{\"content\":\"" + c.prompt +
                  "\",\"role\":\"user\"}],\"model\":\"ruvo\",\"stream\":true}");
  }
}

}  // namespace
}  // namespace ruvo::test
