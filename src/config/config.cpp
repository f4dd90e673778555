#include "config/config.h"

#include <cstddef>
#include <new>
#include <string>

#include "base/json_read.h"
#include "base/json_write.h"
#include "base/path.h"
#include "platform/platform.h"

namespace ruvo {

template <>
const json::Schema json::Binding<Config>::fields{json::field<&Config::BaseURL>("base_url"),
                                                 json::field<&Config::APIKey>("api_key"),
                                                 json::field<&Config::Model>("model")};

namespace {

// A settings file is five short lines; anything this large is not ours, and reading it would make
// every command (the usage text included) slow and hungry.
constexpr std::size_t kMaxFileSize = 1024 * 1024;

std::string settingsDirectory() { return path::join(platform::homeDirectory(), ".ruvo"); }

}  // namespace

const char* serviceHost() { return RUVO_SERVICE_HOST; }

Config defaultConfig() {
  return Config{std::string("https://") + serviceHost() + "/v1", "", "ruvo"};
}

std::string getConfigPath() {
  const std::string dir = settingsDirectory();
  platform::makeDirectories(dir);
  return path::join(dir, "config.json");
}

Config loadConfig() {
  Config cfg = defaultConfig();
  try {
    const platform::FileLocation where = platform::locateFile(getConfigPath());
    std::string bytes;
    if (where.ok && where.exists && platform::readFileBounded(where.target, kMaxFileSize, bytes)) {
      json::readJson(bytes, cfg);
    }
  } catch (const std::bad_alloc&) {
    return defaultConfig();  // as for any file that cannot be read
  }
  return cfg;
}

std::string encodeConfig(const Config& cfg) {
  std::string out = "{\n  \"base_url\": ";
  json::appendString(out, cfg.BaseURL);
  out += ",\n  \"api_key\": ";
  json::appendString(out, cfg.APIKey);
  out += ",\n  \"model\": ";
  json::appendString(out, cfg.Model);
  out += "\n}";
  return out;
}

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
    platform::removeLeftovers(where.target);
    result.ok = platform::replaceFile(where.target, bytes, result.cause);
  } catch (const std::bad_alloc&) {
    result.ok = false;
    result.cause = "out of memory";
  }
  return result;
}

}  // namespace ruvo
