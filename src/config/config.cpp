#include "config/config.h"

#include <string>

#include "base/json_read.h"
#include "base/json_write.h"
#include "base/path.h"
#include "platform/platform.h"

namespace ruvo {

template <>
struct json::Binding<Config> {
  static const Schema& schema() {
    static const Schema s{{field<&Config::BaseURL>("base_url"), field<&Config::APIKey>("api_key"),
                           field<&Config::Model>("model")}};
    return s;
  }
};

namespace {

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
  std::string bytes;
  if (platform::readWholeFile(getConfigPath(), bytes)) json::readJson(bytes, cfg);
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
  const std::string bytes = encodeConfig(cfg);
  SaveResult result;
  result.path = getConfigPath();
  // A linked settings file is written through to its target, which keeps the link.
  result.ok = platform::replaceFile(platform::resolveLinks(result.path), bytes, result.cause);
  return result;
}

}  // namespace ruvo
