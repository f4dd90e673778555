#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace ruvo::platform {
namespace {

// As the kernel does: a longer chain of links is a loop.
constexpr int kMaxLinks = 40;
// A temporary file is named "." + the target's name + "." + six letters or digits (mkstemp's).
constexpr std::string_view kTemporaryPattern = "XXXXXX";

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

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string errnoText() { return std::strerror(errno); }

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Root can change anything anyway, so a root-owned entry is as safe as one of our own.
std::string whyUntrusted(const struct stat& st) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return "owned by another user";
  if ((st.st_mode & S_IWOTH) != 0) return "writable by others";
  return {};
}

FileLocation refused(std::string cause, bool untrusted = false) {
  return FileLocation{false, {}, false, std::move(cause), untrusted};
}

FileLocation failed(const std::string& step, const std::string& cause) {
  return refused(step + ": " + cause);
}

// What stands in the way of using the folder `folder`; an empty `why` when it is a trusted folder.
struct FolderCheck {
  std::string why;         ///< "check folder <folder>: <why>"
  bool missing = false;    ///< nothing is there (so nothing is inside it either)
  bool untrusted = false;  ///< another user could change what is inside
};

FolderCheck checkFolder(const std::string& folder) {
  struct stat st {};
  FolderCheck check;
  std::string why;
  if (::stat(folder.c_str(), &st) != 0) {
    check.missing = errno == ENOENT || errno == ENOTDIR;
    why = errnoText();
  } else if (!S_ISDIR(st.st_mode)) {
    check.missing = true;
    why = "not a folder";
  } else {
    why = whyUntrusted(st);
    check.untrusted = !why.empty();
  }
  if (!why.empty()) check.why = "check folder " + folder + ": " + why;
  return check;
}

// Moves `path` one hop along its link; a relative target is taken from the link's own folder.
bool followLink(std::string& path) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return false;
  std::string next(buffer, static_cast<std::size_t>(n));
  path = next[0] == '/' ? std::move(next) : folderOf(path) + "/" + next;
  return true;
}

bool isLeftoverName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kTemporaryPattern.size()) return false;
  if (name.substr(0, prefix.size()) != prefix) return false;
  for (const char c : name.substr(prefix.size())) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Standard output is a pipe whose reader has gone. The run ends as any Unix tool's does, by
// SIGPIPE's default action, also where the signal came in ignored or blocked and the write only
// failed: nobody will see another byte, and ending closes the connection, so the service stops
// generating an answer nobody reads.
[[noreturn]] void endBecauseReaderLeft() {
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipeSignal;
  ::sigemptyset(&pipeSignal);
  ::sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
  ::raise(SIGPIPE);
  ::_exit(kOutputFailedStatus);  // not reached: the default action ends the process
}

bool stdoutWasClosed = false;

[[noreturn]] void endBecauseOutputFailed() { ::_exit(kOutputFailedStatus); }

// Waits until a standard output that was left non-blocking takes bytes again (or fails).
void awaitWritable() {
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  while (::poll(&out, 1, -1) < 0 && errno == EINTR) {
  }
}

// Makes a finished rename durable; a failure here no longer endangers the file's content.
void flushFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// Non-blocking, so a FIFO swapped in cannot hang the start of every command.
UniqueFd openForReading(const std::string& target) {
  return UniqueFd(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// Reads the regular file open as `fd` whole, from its start, as readFileBounded() describes.
ReadResult readOpenFile(int fd, const std::string& target, std::size_t limit, std::string& bytes) {
  const auto failed = [&](const std::string& why) {
    return ReadResult{ReadResult::kFailed, "read file " + target + ": " + why};
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(errnoText());
  if (!S_ISREG(st.st_mode)) return failed("not a regular file");
  if (std::string why = whyUntrusted(st); !why.empty()) return failed(why);
  const ReadResult tooLarge{ReadResult::kTooLarge, {}};
  if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > limit) return tooLarge;
  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[16384];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errnoText());
    if (n == 0) return ReadResult{ReadResult::kRead, {}};
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
    if (bytes.size() > limit) return tooLarge;  // it grew after the size was looked at
  }
}

// Writes `bytes` into a new temporary file beside `target` (0600, flushed to disk, closed).
bool writeTemporary(const std::string& target, std::string_view bytes, std::string& temporary,
                    std::string& cause) {
  temporary = folderOf(target) + "/." + nameOf(target) + "." + std::string(kTemporaryPattern);
  UniqueFd fd(::mkstemp(temporary.data()));
  auto fail = [&](const char* step, bool remove) {
    cause = std::string(step) + ": " + errnoText();
    if (remove) ::unlink(temporary.c_str());
    return false;
  };
  if (fd.get() < 0) return fail("create temporary file", false);
  // The file holds the key: owner only, whatever the umask or the old file's mode.
  if (::fchmod(fd.get(), 0600) != 0) return fail("set permissions", true);
  if (!writeAll(fd.get(), bytes)) return fail("write", true);
  if (::fsync(fd.get()) != 0) return fail("flush", true);
  if (::close(fd.release()) != 0) return fail("close", true);
  return true;
}

// Moves `from` to `to`; when not `replacing`, only while nothing stands at `to` (EEXIST otherwise),
// so a file another program has just made is never replaced.
bool moveInto(const std::string& from, const std::string& to, bool replacing) {
#ifdef RENAME_NOREPLACE
  if (!replacing) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    if (errno != EINVAL && errno != ENOSYS) return false;  // else the file system cannot tell
  }
#endif
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// After a move over the file open as `fd`: whether another program wrote into it after `bytes`
// were read from it. If so, waits until it has not changed for a moment and holds what `whole`
// accepts (or the waits are over), and leaves its last content in `bytes`.
bool writtenSince(int fd, const std::string& target, std::size_t limit, std::string& bytes,
                  bool (*whole)(std::string_view)) {
  constexpr auto kQuiet = 200;  // ms without a change that mean the writer may be done
  constexpr int kMostWaits = 10;
  std::string now;
  readOpenFile(fd, target, limit, now);
  if (now == bytes) return false;
  for (int wait = 0; wait < kMostWaits; ++wait) {
    bytes = std::move(now);
    ::usleep(kQuiet * 1000);
    readOpenFile(fd, target, limit, now);
    if (now == bytes && whole(now)) break;
  }
  bytes = std::move(now);
  return true;
}

}  // namespace

void returnFreedLargeBlocks() {
#ifdef __GLIBC__
  // Setting the size also turns off its adjustment.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? std::string(home) : std::string();
}

std::string environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The proxy variables are the only proxy settings POSIX has.
SystemProxySettings systemProxySettings() { return {}; }

AutomaticProxy automaticProxyFor(const std::string&, const SystemProxySettings&) { return {}; }

bool makeDirectories(const std::string& dir, std::string& cause) {
  std::string prefix(dir.starts_with('/') ? 1 : 0, '/');
  std::size_t start = 0;
  while (start < dir.size()) {
    std::size_t end = dir.find('/', start);
    if (end == std::string::npos) end = dir.size();
    if (end > start) {
      prefix.append(dir, start, end - start);
      // An existing folder is left untouched; what stops the rest is said once it is clear.
      if (::mkdir(prefix.c_str(), 0755) != 0) {
        const int made = errno;
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0) {
          cause = "create folder " + prefix + ": " + std::strerror(made);
          return false;
        }
        if (!S_ISDIR(st.st_mode)) {
          cause = "create folder " + prefix + ": a file of that name is in the way";
          return false;
        }
      }
      prefix += '/';
    }
    start = end + 1;
  }
  return true;
}

FileLocation locateFile(const std::string& path) {
  std::string current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    FolderCheck folder = checkFolder(folderOf(current));
    if (folder.missing) return FileLocation{true, current, false, {}};
    if (!folder.why.empty()) return refused(std::move(folder.why), folder.untrusted);
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) return failed("check file " + current, errnoText());
      return FileLocation{true, current, false, {}};
    }
    if (S_ISLNK(st.st_mode)) {
      if (!followLink(current)) return failed("follow link " + path, errnoText());
      continue;
    }
    if (!S_ISREG(st.st_mode)) return failed("check file " + current, "not a regular file");
    if (std::string why = whyUntrusted(st); !why.empty()) {
      return refused("check file " + current + ": " + why, /*untrusted=*/true);
    }
    return FileLocation{true, current, true, {}};
  }
  return failed("follow link " + path, std::strerror(ELOOP));
}

ReadResult readFileBounded(const std::string& target, std::size_t limit, std::string& bytes) {
  UniqueFd fd = openForReading(target);
  if (fd.get() < 0 && errno == ENOENT) return ReadResult{ReadResult::kMissing, {}};
  if (fd.get() < 0)
    return ReadResult{ReadResult::kFailed, "read file " + target + ": " + errnoText()};
  return readOpenFile(fd.get(), target, limit, bytes);
}

void removeLeftovers(const std::string& target) {
// GCC 12 at -O3 warns of an overlap in the inlined copy of this std::string concatenation that
// cannot happen (a known false positive of its -Wrestrict with a literal + std::string): off for
// this statement only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  const std::string prefix = "." + nameOf(target) + ".";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folderOf(target).c_str()));
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!isLeftoverName(entry->d_name, prefix)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
      ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
    }
  }
}

bool replaceFile(const std::string& target, std::string_view bytes, std::string& cause) {
  std::string temporary;
  if (!writeTemporary(target, bytes, temporary, cause)) return false;
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    cause = "replace: " + errnoText();
    ::unlink(temporary.c_str());
    return false;
  }
  flushFolder(folderOf(target));
  return true;
}

GuardedReplace replaceFileIf(const std::string& target, std::string_view bytes,
                             const std::optional<std::string>& expected, std::size_t limit,
                             bool (*whole)(std::string_view)) {
  GuardedReplace outcome;
  std::string temporary;
  if (!writeTemporary(target, bytes, temporary, outcome.cause)) return outcome;
  // The check comes last, right before the move, so the moment in which another program's
  // change could still be lost is as short as it can be.
  UniqueFd held = openForReading(target);
  if (held.get() < 0 && errno != ENOENT) {
    outcome.found = ReadResult{ReadResult::kFailed, "read file " + target + ": " + errnoText()};
  } else {
    outcome.found = held.get() < 0 ? ReadResult{ReadResult::kMissing, {}}
                                   : readOpenFile(held.get(), target, limit, outcome.bytes);
  }
  const bool unchanged = expected ? outcome.found.ok() && outcome.bytes == *expected
                                  : outcome.found.status == ReadResult::kMissing;
  if (!unchanged) {
    ::unlink(temporary.c_str());
    outcome.status = GuardedReplace::kChanged;
    return outcome;
  }
  if (!moveInto(temporary, target, /*replacing=*/expected.has_value())) {
    outcome.cause = "replace: " + errnoText();
    ::unlink(temporary.c_str());
    if (errno != EEXIST) return outcome;
    outcome.status = GuardedReplace::kChanged;  // made by another program since the check
    outcome.found = readFileBounded(target, limit, outcome.bytes);
    return outcome;
  }
  flushFolder(folderOf(target));
  outcome.status = GuardedReplace::kReplaced;
  if (held.get() >= 0 && writtenSince(held.get(), target, limit, outcome.bytes, whole)) {
    outcome.status = GuardedReplace::kInterrupted;
  }
  return outcome;
}

bool socketConnected(std::intptr_t socket) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  return ::getpeername(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

void holdStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) stdoutWasClosed = true;
    // The lowest free number is this one: writes to it fail, reads give the end of input.
    const int held = ::open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
  }
}

void writeStdout(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      awaitWritable();
      continue;
    }
    if (n < 0 && errno == EPIPE) endBecauseReaderLeft();
    endBecauseOutputFailed();
  }
}

bool stdoutClosed() { return stdoutWasClosed; }

int stdoutWatchDescriptor() { return STDOUT_FILENO; }

void endBecauseStdoutGone() {
  struct stat st {};
  if (!stdoutWasClosed && ::fstat(STDOUT_FILENO, &st) == 0 &&
      (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    endBecauseReaderLeft();
  }
  endBecauseOutputFailed();
}

long readStdin(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

}  // namespace ruvo::platform
