#include "config/config.h"

#include <chrono>
#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "base/path.h"
#include "config/settings_format.h"
#include "platform/platform.h"

namespace ruvo::config {
namespace {

// A settings file is a few short lines; anything this large is not ours, and reading it would make
// every command (the usage text included) slow and hungry.
constexpr std::size_t kMaxFileSize = 1024 * 1024;

// How long a save waits for a file that another program is rewriting to read as settings again.
constexpr auto kRewriteWait = std::chrono::milliseconds(1500);
constexpr auto kRewritePoll = std::chrono::milliseconds(50);
// A file found empty may be one an editor has just emptied to write it again in place: it is
// given this long to show that before a save replaces it (whatever it then writes would go into
// the file the save replaced, out of sight).
constexpr auto kEmptiedWait = std::chrono::milliseconds(250);
// Every attempt but the first follows a change by another program; this many end the save.
constexpr int kMostAttempts = 64;

std::string settingsDirectory() { return path::join(platform::homeDirectory(), ".ruvo"); }

// What a file found changed since the load holds, when it can take the save: settings, not a
// file half written (one just emptied to be written again counts as half written).
std::optional<Config> settingsIn(const platform::GuardedReplace& outcome, std::string& problem) {
  if (!outcome.found.ok()) {
    problem = outcome.found.status == platform::ReadResult::kTooLarge ? "it is larger than 1 MiB"
                                                                      : outcome.found.cause;
    return std::nullopt;
  }
  SettingsReading reading = readSettings(outcome.bytes);
  problem = reading.blank ? "it is empty" : reading.problem;
  if (!problem.empty()) return std::nullopt;
  return reading.values;
}

// Whether what another program wrote reads as settings (not half written, not just emptied).
bool readsAsSettings(std::string_view bytes) {
  const SettingsReading reading = readSettings(bytes);
  return !reading.blank && reading.problem.empty();
}

// Replaces the file at `target` by `cfg` while it holds what the load read; where another program
// has changed it since, lays the changed fields over what it holds now.
SaveResult replaceGuarded(const LoadedConfig& loaded, const std::string& target, const Config& cfg,
                          SaveResult result) {
  std::optional<std::string> expected = loaded.found;
  std::string bytes = encodeConfig(cfg);
  std::optional<std::chrono::steady_clock::time_point> giveUp;
  if (expected && readSettings(*expected).blank) std::this_thread::sleep_for(kEmptiedWait);
  for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
    platform::GuardedReplace outcome =
        platform::replaceFileIf(target, bytes, expected, kMaxFileSize, readsAsSettings);
    if (outcome.status == platform::GuardedReplace::kReplaced) {
      result.ok = true;
      return result;
    }
    if (outcome.status == platform::GuardedReplace::kFailed) {
      result.cause = outcome.cause;
      return result;
    }
    const bool interrupted = outcome.status == platform::GuardedReplace::kInterrupted;
    if (interrupted) outcome.found = platform::ReadResult{platform::ReadResult::kRead, {}};
    std::string problem;
    if (outcome.found.status == platform::ReadResult::kMissing) {
      expected.reset();  // removed since: the save makes it anew
      continue;
    }
    if (std::optional<Config> now = settingsIn(outcome, problem)) {
      expected = interrupted ? std::optional<std::string>(bytes) : std::move(outcome.bytes);
      bytes = encodeConfig(withChanges(*now, loaded.values, cfg));
      continue;
    }
    if (interrupted) {
      result.cause = "another program wrote the file while it was saved, and " + problem;
      return result;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!giveUp) giveUp = now + kRewriteWait;
    if (now >= *giveUp) break;
    std::this_thread::sleep_for(kRewritePoll);
    result.cause = "another program changed it while it was saved, and " + problem;
  }
  if (result.cause.empty()) result.cause = "another program keeps changing it";
  return result;
}

}  // namespace

const char* serviceHost() { return RUVO_SERVICE_HOST; }

Config defaultConfig() {
  return Config{
      .BaseURL = std::string("https://") + serviceHost() + "/v1", .APIKey = "", .Model = "ruvo"};
}

std::string getConfigPath() {
  const std::string dir = settingsDirectory();
  std::string ignored;
  platform::makeDirectories(dir, ignored);
  return path::join(dir, "config.json");
}

LoadedConfig loadConfig() {
  LoadedConfig loaded{defaultConfig(), {}, {}, std::nullopt};
  try {
    loaded.path = getConfigPath();
    const platform::FileLocation where = platform::locateFile(loaded.path);
    // What another user could have planted counts as absent; a save into it is refused.
    if (!where.ok && !where.untrusted) loaded.problem = where.cause;
    if (!where.ok || !where.exists) return loaded;
    std::string bytes;
    const platform::ReadResult read = platform::readFileBounded(where.target, kMaxFileSize, bytes);
    switch (read.status) {
      case platform::ReadResult::kMissing:
        break;
      case platform::ReadResult::kTooLarge:
        loaded.problem = "it is larger than 1 MiB";
        break;
      case platform::ReadResult::kFailed:
        loaded.problem = read.cause;
        break;
      case platform::ReadResult::kRead: {
        SettingsReading reading = readSettings(bytes);
        loaded.values = std::move(reading.values);
        loaded.problem = std::move(reading.problem);
        loaded.found = std::move(bytes);
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    loaded.values = defaultConfig();
    loaded.problem = "out of memory";
    loaded.found.reset();
  }
  return loaded;
}

SaveResult saveConfig(const LoadedConfig& loaded, const Config& cfg) {
  SaveResult result;
  try {
    const std::string dir = settingsDirectory();
    result.path = path::join(dir, "config.json");
    // What the load could not use stays as it is: the record to save holds defaults where the
    // file holds what this run never saw.
    if (!loaded.usable()) {
      result.cause = loaded.problem;
      return result;
    }
    if (!platform::makeDirectories(dir, result.cause)) return result;
    // A linked settings file is written through to its target, which keeps the link.
    const platform::FileLocation where = platform::locateFile(result.path);
    if (!where.ok) {
      result.cause = where.cause;
      return result;
    }
    platform::removeLeftovers(where.target);
    return replaceGuarded(loaded, where.target, cfg, std::move(result));
  } catch (const std::bad_alloc&) {
    result.ok = false;
    result.cause = "out of memory";
  }
  return result;
}

}  // namespace ruvo::config
