#pragma once
// Shared setup of the end-to-end tests: a fresh HOME, a fake service on 127.0.0.1 and the real
// binary run as a child process.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "fake_service.h"
#include "run_ruvo.h"
#include "sockets.h"
#include "table.h"

namespace ruvo::test {

/// One server-sent event carrying `content` as the first choice's delta ("data: {...}\n\n").
inline std::string contentEvent(const std::string& jsonString) {
  return "data: {\"choices\":[{\"delta\":{\"content\":" + jsonString + "}}]}\n\n";
}

/// What ends an answer whose body ended with neither the end marker nor a finish reason.
inline const std::string kUnfinishedLine =
    "\n[Error: jawaban terputus: aliran berakhir sebelum layanan menyatakan jawaban selesai]\n";

/// The end marker as its own event.
inline const std::string kDoneEvent = "data: [DONE]\n\n";

/// A reply of the service and what a command must print for it.
struct ReplyCase {
  const char* name;
  Reply reply;
  std::string out;
};

class E2eTest : public ::testing::Test {
 protected:
  /// Points the settings at the fake service.
  void useService(const std::string& apiKey = "", const std::string& model = "ruvo") {
    writeSettings(home_, service_.baseUrl(), apiKey, model);
  }

  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    RunOptions options;
    options.home = home_.path();
    options.stdinBytes = input;
    return runRuvo(args, options);
  }

  /// Runs and checks what every run must hold: exit status 0 and nothing on stderr.
  std::string runOk(const std::vector<std::string>& args, const std::string& input = "") {
    RunResult r = run(args, input);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal;
    EXPECT_EQ(r.err, "");
    return r.out;
  }

  /// Serves each case's reply in turn and checks what `args` prints for it.
  void expectEachReplyPrints(const std::vector<std::string>& args,
                             std::span<const ReplyCase> cases) {
    for (const ReplyCase& c : cases) {
      SCOPED_TRACE(c.name);
      service_.setHandler([&](const RecordedRequest&) { return c.reply; });
      EXPECT_EQ(runOk(args), c.out);
    }
  }

  TempDir home_;
  FakeService service_;
};

}  // namespace ruvo::test
