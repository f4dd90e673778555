#include "config/config.h"

#include <cstddef>
#include <new>
#include <string>

#include "base/json_read.h"
#include "base/json_write.h"
#include "base/path.h"
#include "platform/platform.h"

namespace ruvo::json {

// The settings file's keys, in the order the file lists them: reading and writing both use them.
template <>
const Schema Binding<config::Config>::fields{field<&config::Config::BaseURL>("base_url"),
                                             field<&config::Config::APIKey>("api_key"),
                                             field<&config::Config::Model>("model")};

}  // namespace ruvo::json

namespace ruvo::config {
namespace {

// A settings file is a few short lines; anything this large is not ours, and reading it would make
// every command (the usage text included) slow and hungry.
constexpr std::size_t kMaxFileSize = 1024 * 1024;

// A file kept as the backup of one that could not be used is read up to this size; a larger one is
// replaced without a copy.
constexpr std::size_t kMaxKeptSize = 64 * 1024 * 1024;

std::string settingsDirectory() { return path::join(platform::homeDirectory(), ".ruvo"); }

// Keeps `bytes`, the content of a settings file that could not be used, as "<file>.bak" (0600,
// like the file), replacing an older copy.
bool keepCopy(const std::string& file, const std::string& bytes, std::string& cause) {
  platform::removeLeftovers(file + ".bak");
  if (platform::replaceFile(file + ".bak", bytes, cause)) return true;
  cause = "keep a copy as " + file + ".bak: " + cause;
  return false;
}

// Whether a save may replace the settings file that stands at `target`. It holds what the user
// wrote there, a key perhaps, which the save would replace by what the load made of it. A file that
// cannot be read (no right to read it, another program holding it, an I/O error) was not seen by
// the load either: it is never replaced. One that was read but could not be used (it does not
// parse, holds a wrongly typed value or is too large) is kept as a copy first. False, with `cause`,
// when the save must not go on.
bool mayReplace(const std::string& file, const std::string& target, std::string& cause) {
  std::string bytes;
  platform::ReadResult read = platform::readFileBounded(target, kMaxFileSize, bytes);
  if (read.ok()) {
    Config probe = defaultConfig();
    if (bytes.empty() || json::readJson(bytes, probe)) return true;
  } else if (read.status == platform::ReadResult::kTooLarge) {
    read = platform::readFileBounded(target, kMaxKeptSize, bytes);
  }
  switch (read.status) {
    case platform::ReadResult::kRead:
      return keepCopy(file, bytes, cause);
    case platform::ReadResult::kFailed:
      cause = read.cause;
      return false;
    case platform::ReadResult::kMissing:   // gone since it was found: nothing to lose
    case platform::ReadResult::kTooLarge:  // far larger than any settings file ever was
      return true;
  }
  return false;
}

// Why this run's load could not read the settings file that was there; "" when it could, or when
// there was none. The load reports nothing, but a save in the same run must know.
std::string& unreadAtLoad() {
  static std::string cause;
  return cause;
}

}  // namespace

const char* serviceHost() { return RUVO_SERVICE_HOST; }

Config defaultConfig() {
  return Config{
      .BaseURL = std::string("https://") + serviceHost() + "/v1", .APIKey = "", .Model = "ruvo"};
}

std::string getConfigPath() {
  const std::string dir = settingsDirectory();
  platform::makeDirectories(dir);
  return path::join(dir, "config.json");
}

Config loadConfig() {
  Config cfg = defaultConfig();
  unreadAtLoad().clear();
  try {
    const platform::FileLocation where = platform::locateFile(getConfigPath());
    std::string bytes;
    if (where.ok && where.exists) {
      const platform::ReadResult read =
          platform::readFileBounded(where.target, kMaxFileSize, bytes);
      if (read.ok()) json::readJson(bytes, cfg);
      if (read.status == platform::ReadResult::kFailed) unreadAtLoad() = read.cause;
    }
  } catch (const std::bad_alloc&) {
    return defaultConfig();  // as for any file that cannot be read
  }
  return cfg;
}

std::string encodeConfig(const Config& cfg) { return json::writeJson(cfg, json::Layout::kLines); }

SaveResult saveConfig(const Config& cfg) {
  SaveResult result;
  try {
    const std::string bytes = encodeConfig(cfg);
    result.path = getConfigPath();
    // A linked settings file is written through to its target, which keeps the link.
    const platform::FileLocation where = platform::locateFile(result.path);
    if (!where.ok) {
      result.cause = where.cause;
      return result;
    }
    if (where.exists && !unreadAtLoad().empty()) {
      // The record being saved holds defaults where the file holds what this run never saw,
      // even if the file reads by now (another program's hold has just ended, say).
      result.cause = unreadAtLoad();
      return result;
    }
    if (where.exists && !mayReplace(result.path, where.target, result.cause)) return result;
    platform::removeLeftovers(where.target);
    result.ok = platform::replaceFile(where.target, bytes, result.cause);
  } catch (const std::bad_alloc&) {
    result.ok = false;
    result.cause = "out of memory";
  }
  return result;
}

}  // namespace ruvo::config
