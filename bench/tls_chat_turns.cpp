// Three chat turns over TLS to a local nghttpx in front of the fake service, once with HTTP/2 and
// once with HTTP/1.1 only: the connections opened, and the median time of each turn. The first
// turn pays for the TCP and TLS handshakes; later turns reuse its connection.
//
//   build/tls_chat_turns [runs]      (default 15)
//
// Prints figures only.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/chat_stream.h"
#include "config/config.h"
#include "fake_service.h"
#include "http/transfer.h"
#include "tls_front.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ruvo;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  test::FakeService backend([](const test::RecordedRequest&) {
    return test::Reply::stream(
        {"data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n\n", "data: [DONE]\n\n"});
  });
  http::setTransferSettingsForTesting({test::testCertificates().caFile});
  // The answers go to /dev/null; the figures to the terminal.
  const int out = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);

  std::printf("%-10s %5s %12s %12s %12s %12s\n", "protocol", "runs", "connections", "turn 1 ms",
              "turn 2 ms", "turn 3 ms");
  for (const bool http1Only : {false, true}) {
    std::vector<double> turns[3];
    std::size_t connections = 0;
    for (int run = 0; run < runs; ++run) {
      // A new front each run: a new port, so turn 1 always opens a connection.
      test::TlsFront front(backend.port(), {.http1Only = http1Only});
      if (!front.ready()) return 1;
      // nghttpx finishes setting up on its first connection; that one is not ours to time.
      const std::string warmUp = "curl -sk -o /dev/null " + front.baseUrl();
      if (std::system(warmUp.c_str()) != 0) return 1;
      const config::Config cfg{.BaseURL = front.baseUrl(), .APIKey = "sk-bench", .Model = "ruvo"};
      std::vector<client::ChatMessage> history;
      ::dup2(null, STDOUT_FILENO);
      for (auto& turn : turns) {
        history.push_back({"user", "halo"});
        const auto start = Clock::now();
        history.push_back({"assistant", client::streamChat(cfg, history)});
        turn.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      ::dup2(out, STDOUT_FILENO);
      front.waitForLog(4);
      connections += front.connections() - 1;  // less the warm-up's
    }
    std::printf("%-10s %5d %12.2f %12.3f %12.3f %12.3f\n", http1Only ? "http/1.1" : "h2", runs,
                static_cast<double>(connections) / runs, median(turns[0]), median(turns[1]),
                median(turns[2]));
  }
  return 0;
}
