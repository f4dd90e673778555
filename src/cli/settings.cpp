#include "cli/settings.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/utf8.h"
#include "client/token_status.h"

namespace ruvo::cli {
namespace {

constexpr std::size_t kShownKeyMinimum = 16;
constexpr std::size_t kShownEnds = 4;
constexpr std::string_view kHiddenMiddle = "****";
constexpr std::string_view kFixedMask = "********";

// Saves `cfg`; on failure says so in one line, so no success is ever claimed for a lost write.
bool save(const config::LoadedConfig& settings, const config::Config& cfg) {
  const config::SaveResult saved = config::saveConfig(settings, cfg);
  if (!saved.ok) {
    console::printf("\xE2\x9D\x8C Gagal menyimpan konfigurasi ke %s: %s\n",
                    {saved.path, saved.cause});
  }
  return saved.ok;
}

// Byte offsets where the characters of `s` start (an invalid byte counts as one character).
std::vector<std::size_t> characterStarts(std::string_view s) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < s.size();) {
    starts.push_back(i);
    i += utf8::characterAt(s.substr(i)).length;
  }
  return starts;
}

// The key as the listing shows it: "" for an empty key; for a key of 16 characters or more its
// first and last 4 characters around "****"; otherwise a fixed mask that hides even the length.
std::string maskKey(std::string_view key) {
  if (key.empty()) return {};
  const std::vector<std::size_t> starts = characterStarts(key);
  if (starts.size() < kShownKeyMinimum) return std::string(kFixedMask);
  const std::size_t headEnd = starts[kShownEnds];
  const std::size_t tailStart = starts[starts.size() - kShownEnds];
  std::string masked(key.substr(0, headEnd));
  masked += kHiddenMiddle;
  masked += key.substr(tailStart);
  return masked;
}

}  // namespace

void sayUnusable(const config::LoadedConfig& settings) {
  console::printf("\xE2\x9D\x8C Berkas konfigurasi %s tidak bisa dipakai: %s\n",
                  {settings.path, settings.problem});
}

void runLogin(const config::LoadedConfig& settings, const Args& args) {
  if (args.size() < 2) {
    console::printLine("Gunakan: ruvo login <api_key>");
    return;
  }
  config::Config cfg = settings.values;
  cfg.APIKey = args[1];
  if (!save(settings, cfg)) return;
  console::printLine("\xE2\x9C\x85 API Key berhasil disimpan!");
  client::checkTokenBalance(cfg);
}

void runModel(const config::LoadedConfig& settings, const Args& args) {
  if (args.size() < 2) {
    console::printf("Model aktif: %s\nGunakan: ruvo model <nama-model>\n", {settings.values.Model});
    if (!settings.usable()) sayUnusable(settings);
    return;
  }
  config::Config cfg = settings.values;
  cfg.Model = args[1];
  if (!save(settings, cfg)) return;
  console::printf("\xE2\x9C\x85 Model default diganti ke: %s\n", {cfg.Model});
}

void runConfig(const config::LoadedConfig& settings, const Args&) {
  const config::Config& cfg = settings.values;
  const std::string masked = maskKey(cfg.APIKey);
  console::printf("Konfigurasi Ruvo CLI:\n- Base URL: %s\n- Model: %s\n- API Key: %s\n",
                  {cfg.BaseURL, cfg.Model, masked});
  if (!settings.usable()) sayUnusable(settings);
}

}  // namespace ruvo::cli
