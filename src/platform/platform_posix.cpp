#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace ruvo::platform {
namespace {

// As the kernel does: a longer chain of links is a loop.
constexpr int kMaxLinks = 40;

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

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a finished rename durable; a failure here no longer endangers the file's content.
void flushFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? std::string(home) : std::string();
}

std::string environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

void makeDirectories(const std::string& dir) {
  std::string prefix(dir.starts_with('/') ? 1 : 0, '/');
  std::size_t start = 0;
  while (start < dir.size()) {
    std::size_t end = dir.find('/', start);
    if (end == std::string::npos) end = dir.size();
    if (end > start) {
      prefix.append(dir, start, end - start);
      ::mkdir(prefix.c_str(), 0755);  // an existing directory is left untouched
      prefix += '/';
    }
    start = end + 1;
  }
}

bool readWholeFile(const std::string& path, std::string& bytes) {
  // Non-blocking, so a FIFO in the file's place cannot hang the caller.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  bytes.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string resolveLinks(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    char link[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
    if (n <= 0) break;
    std::string next(link, static_cast<std::size_t>(n));
    // A relative target is taken from the link's own folder.
    target = next[0] == '/' ? std::move(next) : folderOf(target) + "/" + next;
  }
  return target;
}

bool replaceFile(const std::string& target, std::string_view bytes, std::string& cause) {
  mode_t mode = 0600;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

  const std::string folder = folderOf(target);
  std::string temporary = folder + "/.config.json.XXXXXX";
  UniqueFd fd(::mkstemp(temporary.data()));
  auto fail = [&](const char* step, bool remove) {
    cause = std::string(step) + ": " + std::strerror(errno);
    if (remove) ::unlink(temporary.c_str());
    return false;
  };
  if (fd.get() < 0) return fail("create temporary file", false);
  if (::fchmod(fd.get(), mode) != 0) return fail("set permissions", true);
  if (!writeAll(fd.get(), bytes)) return fail("write", true);
  if (::fsync(fd.get()) != 0) return fail("flush", true);
  if (::close(fd.release()) != 0) return fail("close", true);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail("replace", true);
  flushFolder(folder);
  return true;
}

bool socketConnected(std::intptr_t socket) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  return ::getpeername(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

void writeStdout(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

long readStdin(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

}  // namespace ruvo::platform
