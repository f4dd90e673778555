// How long it takes to build the request body of one chat turn as the conversation grows. Every
// turn re-sends the whole history, so this cost is paid again on each line the user types.
//
//   build/chat_history_bench [--benchmark_filter=...]
//
// The argument is the number of earlier turns (one user and one assistant message each);
// body_bytes is the size of the body built.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "client/chat_request.h"

namespace ruvo::client {
namespace {

// About 200 bytes each, the size of a typical question and a short answer. The answers hold line
// breaks and quotes, which the writer has to escape, as real answers do.
constexpr std::array<std::string_view, 3> kQuestions = {
    "Tolong jelaskan perbedaan antara fungsi dan prosedur dalam pemrograman, lalu berikan contoh "
    "singkat dalam bahasa C++ yang mudah dipahami oleh mahasiswa semester pertama di kampus saya.",
    "Saya sedang menyiapkan presentasi tentang energi terbarukan di Indonesia. Bisakah kamu "
    "merangkum potensi tenaga surya, angin, dan panas bumi dalam tiga poin yang jelas dan padat?",
    "Bagaimana cara menghitung bunga majemuk untuk tabungan sepuluh juta rupiah selama lima tahun "
    "dengan bunga enam persen per tahun? Tolong tunjukkan langkah perhitungannya satu per satu.",
};
constexpr std::array<std::string_view, 3> kAnswers = {
    "Tentu! Secara singkat:\n1. Fungsi mengembalikan nilai, misalnya \"int tambah(int a, int "
    "b)\".\n2. Prosedur tidak mengembalikan nilai (void).\nKeduanya membantu memecah program "
    "menjadi bagian kecil.",
    "Berikut ringkasannya:\n- Surya: radiasi tinggi sepanjang tahun di hampir semua wilayah.\n- "
    "Angin: cocok di pesisir selatan Jawa dan NTT.\n- Panas bumi: cadangan terbesar kedua di "
    "dunia.\nSemoga membantu!",
    "Rumusnya A = P × (1 + r)^n.\nDengan P = 10.000.000, r = 0,06 dan n = 5:\n(1,06)^5 ≈ "
    "1,3382, jadi A ≈ Rp13.382.255.\nBunga yang diperoleh sekitar Rp3.382.255 setelah lima "
    "tahun.",
};

/// `turns` earlier exchanges followed by the new question, as the chat sends it.
std::vector<ChatMessage> historyOf(std::int64_t turns) {
  std::vector<ChatMessage> history;
  for (std::int64_t i = 0; i < turns; ++i) {
    const std::size_t k = static_cast<std::size_t>(i) % kQuestions.size();
    history.push_back(ChatMessage{"user", std::string(kQuestions[k])});
    history.push_back(ChatMessage{"assistant", std::string(kAnswers[k])});
  }
  history.push_back(ChatMessage{"user", std::string(kQuestions[0])});
  return history;
}

void encodeRequestBody(benchmark::State& state) {
  const std::vector<ChatMessage> history = historyOf(state.range(0));
  std::size_t bodyBytes = 0;
  for (auto _ : state) {
    std::string body = encodeChatRequest("ruvo", history);
    bodyBytes = body.size();
    benchmark::DoNotOptimize(body.data());
    benchmark::ClobberMemory();
  }
  state.counters["body_bytes"] = static_cast<double>(bodyBytes);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bodyBytes));
}

BENCHMARK(encodeRequestBody)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace ruvo::client

BENCHMARK_MAIN();
