#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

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

void makeDirectories(const std::string& dir) {
  std::string prefix;
  std::stringstream in(dir);
  if (!dir.empty() && dir[0] == '/') prefix = "/";
  for (std::string part; std::getline(in, part, '/');) {
    if (part.empty()) continue;
    prefix += part;
    ::mkdir(prefix.c_str(), 0755);  // an existing directory is left untouched
    prefix += '/';
  }
}

std::string settingsDirectory() { return path::join(platform::homeDirectory(), ".ruvo"); }

bool readWholeFile(const std::string& path, std::string& bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// Where the bytes must finally land: a symlinked settings file is written through to its target.
std::string resolveTarget(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    char link[PATH_MAX];
    ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
    if (n < 0) break;
    std::string next(link, static_cast<std::size_t>(n));
    if (next.empty() || next[0] != '/') {
      std::size_t slash = target.rfind('/');
      next = slash == std::string::npos ? next : target.substr(0, slash + 1) + next;
    }
    target = next;
  }
  return target;
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

SaveResult failure(SaveResult result, const char* step) {
  result.ok = false;
  result.cause = std::string(step) + ": " + std::strerror(errno);
  return result;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

const char* serviceHost() { return RUVO_SERVICE_HOST; }

Config defaultConfig() {
  return Config{std::string("https://") + serviceHost() + "/v1", "", "ruvo"};
}

std::string getConfigPath() {
  const std::string dir = settingsDirectory();
  makeDirectories(dir);
  return path::join(dir, "config.json");
}

Config loadConfig() {
  Config cfg = defaultConfig();
  std::string bytes;
  if (readWholeFile(getConfigPath(), bytes)) json::readJson(bytes, cfg);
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
  const std::string target = resolveTarget(result.path);

  mode_t mode = 0600;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

  std::string tmp = directoryOf(target) + "/.config.json.XXXXXX";
  UniqueFd fd(::mkstemp(tmp.data()));
  if (fd.get() < 0) return failure(result, "create temporary file");
  auto abandon = [&](const char* step) {
    SaveResult failed = failure(result, step);
    ::unlink(tmp.c_str());
    return failed;
  };
  if (::fchmod(fd.get(), mode) != 0) return abandon("set permissions");
  if (!writeAll(fd.get(), bytes)) return abandon("write");
  if (::fsync(fd.get()) != 0) return abandon("flush");
  if (::close(fd.release()) != 0) return abandon("close");
  if (::rename(tmp.c_str(), target.c_str()) != 0) return abandon("replace");

  // Make the rename itself durable; a failure here no longer endangers the file's content.
  int dirFd = ::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  result.ok = true;
  return result;
}

}  // namespace ruvo
