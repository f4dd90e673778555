// Peak memory and wall time of ruvo against replies a hostile server can send: a 1 GiB one-shot
// answer, a 300 MB token reply, and 2 GB gzip bombs on the token check and on a refused chat
// request. Each reply is served gzip-compressed by the fake service on 127.0.0.1; ruvo's output
// goes to /dev/null and its peak memory is the child's max RSS (wait4).
//
//   build/hostile_replies_bench [path to a ruvo binary, default build/ruvo]
//
// Prints figures only; a run is killed after 300 s.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/settings_format.h"
#include "fake_service.h"
#include "gzip_repeat.h"

namespace {

using ruvo::test::FakeService;
using ruvo::test::gzipRepeated;
using ruvo::test::Piece;
using ruvo::test::RecordedRequest;
using ruvo::test::Reply;

constexpr int kLimitSeconds = 300;

struct Scenario {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string body;  // gzip-compressed
};

struct Figures {
  double seconds = 0;
  long peakKb = 0;
  std::string ending;  // how the run ended
};

Figures runRuvo(const std::string& binary, const std::string& home,
                const std::vector<std::string>& args) {
  std::vector<std::string> argStrings = {binary};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::string homeEnv = "HOME=" + home;
  char* envp[] = {homeEnv.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Figures figures;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp) != 0) {
    figures.ending = "could not start";
    return figures;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(kLimitSeconds)) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    ::usleep(2000);
  }
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.peakKb = usage.ru_maxrss;
  figures.ending = WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                     : "signal " + std::to_string(WTERMSIG(status));
  return figures;
}

std::string bulkyEvent() {
  std::string content;
  while (content.size() < 16000) content += "kata ";
  return "data: {\"choices\":[{\"delta\":{\"content\":\"" + content + "\"}}]}\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "build/ruvo";
  const std::string zero(1, '\0');
  const Scenario scenarios[] = {
      {"1 GiB one-shot answer", {"halo"}, 200, gzipRepeated(bulkyEvent(), std::size_t{1} << 30)},
      {"300 MB token reply", {"token"}, 200, gzipRepeated("x", 300'000'000)},
      {"2 GB gzip bomb, token check", {"token"}, 200, gzipRepeated(zero, 2'000'000'000)},
      {"2 GB gzip bomb, refused chat", {"halo"}, 500, gzipRepeated(zero, 2'000'000'000)},
  };
  std::printf("ruvo binary: %s\n", binary.c_str());
  for (const Scenario& s : scenarios) {
    FakeService service([&](const RecordedRequest&) {
      Reply reply = Reply::plain(
          s.status, "",
          s.status == 200 && s.args[0] == "halo" ? "text/event-stream" : "application/json");
      reply.pieces = {Piece{s.body}};
      reply.headers.emplace_back("Content-Encoding", "gzip");
      return reply;
    });
    char pattern[] = "/tmp/ruvo-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::string home = pattern;
    std::filesystem::create_directories(home + "/.ruvo");
    std::ofstream(home + "/.ruvo/config.json") << ruvo::config::encodeConfig(
        {.BaseURL = service.baseUrl(), .APIKey = "bench-key", .Model = "ruvo"});
    const Figures f = runRuvo(binary, home, s.args);
    std::filesystem::remove_all(home);
    std::printf("%-30s peak %8.1f MB  %7.2f s  %s  (%zu bytes sent compressed)\n", s.name,
                static_cast<double>(f.peakKb) / 1024, f.seconds, f.ending.c_str(), s.body.size());
  }
  return 0;
}
