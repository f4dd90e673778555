#include "config/config.h"

#include <sys/stat.h>

#include <cstddef>
#include <new>
#include <sstream>
#include <vector>

#include "base/json_read.h"
#include "base/json_write.h"
#include "config/settings_file.h"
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

// A settings file is five short lines; anything this large is not ours, and reading it would make
// every command (the usage text included) slow and hungry.
constexpr std::size_t kMaxFileSize = 1024 * 1024;

// Lexical cleaning of a slash-separated path: no empty or "." elements, ".." resolved where it can
// be, no trailing slash. An empty result is ".".
std::string cleanPath(const std::string& path) {
  const bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  std::stringstream in(path);
  for (std::string part; std::getline(in, part, '/');) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? "/" : "") + parts[i];
  return out.empty() ? "." : out;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  return dir.empty() ? cleanPath(name) : cleanPath(dir + "/" + name);
}

void makeDirectories(const std::string& dir) {
  std::string prefix(dir.starts_with('/') ? 1 : 0, '/');
  std::stringstream in(dir);
  for (std::string part; std::getline(in, part, '/');) {
    if (part.empty()) continue;
    prefix += part;
    ::mkdir(prefix.c_str(), 0755);  // an existing directory is left untouched
    prefix += '/';
  }
}

std::string settingsDirectory() { return joinPath(platform::homeDirectory(), ".ruvo"); }

}  // namespace

const char* serviceHost() { return RUVO_SERVICE_HOST; }

Config defaultConfig() {
  return Config{std::string("https://") + serviceHost() + "/v1", "", "ruvo"};
}

std::string getConfigPath() {
  const std::string dir = settingsDirectory();
  makeDirectories(dir);
  return joinPath(dir, "config.json");
}

Config loadConfig() {
  Config cfg = defaultConfig();
  try {
    const settings_file::Location where = settings_file::locate(getConfigPath());
    std::string bytes;
    if (where.ok && where.exists && settings_file::readBounded(where.target, kMaxFileSize, bytes)) {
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
    const settings_file::Location where = settings_file::locate(result.path);
    if (!where.ok) {
      result.cause = where.cause;
      return result;
    }
    settings_file::removeLeftovers(settings_file::folderOf(where.target));
    result.ok = settings_file::replace(where.target, bytes, result.cause);
  } catch (const std::bad_alloc&) {
    result.ok = false;
    result.cause = "out of memory";
  }
  return result;
}

}  // namespace ruvo
