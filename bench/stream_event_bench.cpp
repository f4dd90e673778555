// CPU time to decode one event line of the answer stream, by the fast path and by the general JSON
// reader, for the small events of the side-by-side bench and for full events as real services send
// them. Everything else a line costs (receiving it, writing the piece) is left out.
//
//   build/stream_event_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "client/stream_event.h"

namespace ruvo::client {
namespace {

constexpr std::string_view kSmall = R"({"choices":[{"delta":{"content":"Menabung itu soa"}}]})";
constexpr std::string_view kFull =
    R"({"id":"chatcmpl-8Zq3rT5uVw7xY9aB1cD2eF3gH4","object":"chat.completion.chunk",)"
    R"("created":1718000000,"model":"ruvo-demo-2024-07-18","choices":[{"index":0,"delta":)"
    R"({"role":"assistant","content":"l kebiasaan, buk"},"logprobs":null,"finish_reason":null}]})";
// A piece with a line break and quotes, which must be decoded rather than viewed.
constexpr std::string_view kEscaped =
    R"({"choices":[{"delta":{"content":"\n\nKalau ada \"boc"}}]})";
// A piece with accented letters, a dash and an emoji: each multi-byte sequence is checked.
constexpr std::string_view kNonAscii =
    "{\"choices\":[{\"delta\":{\"content\":\"caf\xC3\xA9 \xE2\x80\x94 hemat \xF0\x9F\x92\xB0\"}}]}";

template <class Read>
void decode(benchmark::State& state, std::string_view line, Read read) {
  StreamEventReader reader;
  for (auto _ : state) {
    StreamEvent event = read(reader, line);
    benchmark::DoNotOptimize(event);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

void fast(benchmark::State& state, std::string_view line) {
  decode(state, line, [](StreamEventReader& r, std::string_view l) { return *r.readFast(l); });
}
void general(benchmark::State& state, std::string_view line) {
  decode(state, line, [](StreamEventReader& r, std::string_view l) { return r.readGeneral(l); });
}

BENCHMARK_CAPTURE(fast, small, kSmall);
BENCHMARK_CAPTURE(general, small, kSmall);
BENCHMARK_CAPTURE(fast, full, kFull);
BENCHMARK_CAPTURE(general, full, kFull);
BENCHMARK_CAPTURE(fast, escaped, kEscaped);
BENCHMARK_CAPTURE(general, escaped, kEscaped);
BENCHMARK_CAPTURE(fast, nonAscii, kNonAscii);
BENCHMARK_CAPTURE(general, nonAscii, kNonAscii);

}  // namespace
}  // namespace ruvo::client

BENCHMARK_MAIN();
