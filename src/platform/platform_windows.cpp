#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/utf16.h"

namespace ruvo::platform {
namespace {

const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string_view view(const wchar_t* text, std::size_t size) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(text), size);
}

// Whether `handle` is a console. GetConsoleMode succeeds only for one: a pipe, a file and the NUL
// device all fail it (the C runtime's isatty says yes for NUL).
bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

HANDLE stdoutHandle() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }
HANDLE stdinHandle() { return ::GetStdHandle(STD_INPUT_HANDLE); }

// Standard output cannot take the bytes (a pipe whose reader has gone, a full disk, no output at
// all): nobody will see another byte, so the run ends here with a failure status, closing the
// connection so the service stops generating. (Windows has no SIGPIPE to do it.)
[[noreturn]] void endBecauseOutputFailed() { ::ExitProcess(kOutputFailedStatus); }

void writeBytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) {
      endBecauseOutputFailed();
    }
    bytes.remove_prefix(written);
  }
}

// Console output as UTF-16, in chunks that never split a surrogate pair. A chunk holds 32 KiB, well
// under the 64 KB that older consoles take in one call, and at least as many units as the bytes
// that the answer's gathered pieces hold (console::ShownPieces), so their text is one call.
void writeConsole(HANDLE handle, std::u16string_view units) {
  constexpr std::size_t kChunk = 16384;
  while (!units.empty()) {
    std::size_t size = std::min(units.size(), kChunk);
    if (size < units.size() && units[size - 1] >= 0xD800 && units[size - 1] <= 0xDBFF) --size;
    DWORD written = 0;
    if (!::WriteConsoleW(handle, units.data(), static_cast<DWORD>(size), &written, nullptr) ||
        written == 0) {
      endBecauseOutputFailed();
    }
    units.remove_prefix(written);
  }
}

// A print may end inside a UTF-8 sequence; its rest comes with the next print.
Utf8ToUtf16& consoleOutput() {
  static Utf8ToUtf16 converter;
  return converter;
}

// What a console read produced beyond what the caller could take, and a surrogate pair's half.
struct ConsoleInput {
  Utf16ToUtf8 converter;
  std::string pending;
};
ConsoleInput& consoleInput() {
  static ConsoleInput input;
  return input;
}

long readConsole(HANDLE handle, char* buffer, std::size_t size) {
  ConsoleInput& input = consoleInput();
  while (input.pending.empty()) {
    wchar_t units[4096];
    DWORD count = 0;
    if (!::ReadConsoleW(handle, units, 4096, &count, nullptr)) return -1;
    // Ctrl+Z at the start of a line is the console's end of input.
    if (count == 0 || units[0] == 0x1A) return 0;
    input.pending = input.converter.feed(view(units, count));
  }
  const std::size_t n = std::min(size, input.pending.size());
  input.pending.copy(buffer, n);
  input.pending.erase(0, n);
  return static_cast<long>(n);
}

long readFile(HANDLE handle, char* buffer, std::size_t size) {
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
  if (::ReadFile(handle, buffer, wanted, &got, nullptr)) return static_cast<long>(got);
  // The writer closing its end of a pipe is the end of input, not a failure.
  return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

// The system's own description of `code`, like strerror on POSIX, without its line end and final
// period.
std::string systemErrorText(DWORD code) {
  wchar_t* message = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = n > 0 ? toUtf8(view(message, n)) : std::string();
  ::LocalFree(message);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(code) : text;
}

class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { close(); }
  UniqueHandle(UniqueHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle);
  }

 private:
  HANDLE handle_;
};

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

std::u16string folderOf(const std::u16string& path) {
  std::size_t end = path.size();
  while (end > 0 && !isSeparator(path[end - 1])) --end;
  if (end == 0) return u".";
  // Keep the separator of a root ("C:\", "\"), drop any other.
  if (end > 1 && path[end - 2] != u':') --end;
  return path.substr(0, end);
}

// A name no other file in `folder` has yet is found by trying: "." + the target's name + "." and
// six random letters or digits, created with CREATE_NEW so an existing file is never opened.
UniqueHandle createTemporary(const std::u16string& folder, const std::u16string& targetName,
                             std::u16string& name) {
  static constexpr char16_t kAlphabet[] =
      u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 random(seed() ^ ::GetCurrentProcessId() ^ ::GetTickCount());
  std::uniform_int_distribution<std::size_t> pick(0, 61);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = folder + u"\\." + targetName + u".";
    for (int i = 0; i < 6; ++i) name += kAlphabet[pick(random)];
    UniqueHandle handle(::CreateFileW(wide(name), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.valid() || ::GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return UniqueHandle(INVALID_HANDLE_VALUE);
}

std::u16string nameOf(const std::u16string& path) {
  std::size_t start = path.size();
  while (start > 0 && !isSeparator(path[start - 1])) --start;
  return path.substr(start);
}

bool isLeftoverName(const std::u16string& name, const std::u16string& prefix) {
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char16_t c = name[i];
    const bool alnum =
        (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    if (!alnum) return false;
  }
  return true;
}

std::string withoutLongPrefix(std::u16string path) {
  if (path.starts_with(u"\\\\?\\UNC\\")) return toUtf8(u"\\\\" + path.substr(8));
  if (path.starts_with(u"\\\\?\\")) return toUtf8(path.substr(4));
  return toUtf8(path);
}

// Where the file at `path` really is, links followed; `path` itself when it cannot be opened.
std::string finalPath(const std::string& path) {
  UniqueHandle file(::CreateFileW(wide(toUtf16(path)), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return path;
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()), 0);
    if (n == 0) return path;
    if (n < final.size()) return withoutLongPrefix(std::u16string(view(final.data(), n)));
    final.resize(n);
  }
}

// Virus scanners, backup and sync tools, the search indexer and editors open a file that has just
// changed, for a few hundred milliseconds, without letting others read or replace it. A file
// operation that meets such a hold is tried again after each of these waits, about a second in
// all, before it fails.
constexpr DWORD kHoldWaitsMs[] = {10, 20, 40, 80, 150, 300, 400};

// Calls `attempt` once, then again after each wait for as long as it says (by returning true) that
// it met a hold.
template <typename Attempt>
void retryWhileHeld(Attempt attempt) {
  if (!attempt()) return;
  for (const DWORD wait : kHoldWaitsMs) {
    ::Sleep(wait);
    if (!attempt()) return;
  }
}

bool isHold(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// What stopped a file operation on `path`, in words that name its cause: another program's hold
// and a read-only file both come back as a plain "Access denied" or a sharing violation.
std::string fileErrorText(DWORD error, const std::u16string& path) {
  if (isHold(error)) return "in use by another process";
  if (error == ERROR_ACCESS_DENIED) {
    const DWORD attributes = ::GetFileAttributesW(wide(path));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return "the file is read-only";
    }
    // A move over a file that another program has open without delete sharing is denied.
    UniqueHandle probe(::CreateFileW(wide(path), DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!probe.valid() && isHold(::GetLastError())) return "in use by another process";
  }
  return systemErrorText(error);
}

// Windows refuses to replace a read-only file (wine does not): the attribute says to keep it. True,
// with ERROR_ACCESS_DENIED as the last error, when `path` is one.
bool refuseReadOnly(const std::u16string& path) {
  const DWORD attributes = ::GetFileAttributesW(wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return false;
  }
  ::SetLastError(ERROR_ACCESS_DENIED);
  return true;
}

// Moves `from` over the file `to`, waiting out a hold on `to`.
bool moveOver(const std::u16string& from, const std::u16string& to) {
  if (refuseReadOnly(to)) return false;
  bool moved = false;
  DWORD error = ERROR_SUCCESS;
  retryWhileHeld([&] {
    // Unlike rename on Windows, this replaces a file that exists.
    moved = ::MoveFileExW(wide(from), wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (moved) return false;
    error = ::GetLastError();
    // A file open without delete sharing denies the move; a folder in the file's place denies it
    // for good.
    const DWORD attributes = ::GetFileAttributesW(wide(to));
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return (isHold(error) || error == ERROR_ACCESS_DENIED) && !folder;
  });
  ::SetLastError(error);
  return moved;
}

// One try at reading the file `target` whole. kFailed sets `error` to the system's code, or to
// ERROR_SUCCESS for something other than a file on disk (a device).
ReadResult::Status readOnce(const std::u16string& target, std::size_t limit, std::string& bytes,
                            DWORD& error) {
  error = ERROR_SUCCESS;
  const auto failed = [&error] {
    error = ::GetLastError();
    return ReadResult::kFailed;
  };
  // A folder cannot be opened this way.
  UniqueHandle file(::CreateFileW(wide(target), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    failed();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return missing ? ReadResult::kMissing : ReadResult::kFailed;
  }
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return ReadResult::kFailed;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return failed();
  if (static_cast<unsigned long long>(size.QuadPart) > limit) return ReadResult::kTooLarge;
  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return failed();
    if (got == 0) return ReadResult::kRead;
    bytes.append(buffer, got);
    // It grew after the size was looked at.
    if (bytes.size() > limit) return ReadResult::kTooLarge;
  }
}

// A name beside `target` that no file has, of the kind removeLeftovers() clears.
std::u16string freeNameBeside(const std::u16string& target) {
  std::u16string name;
  UniqueHandle made = createTemporary(folderOf(target), nameOf(target), name);
  if (!made.valid()) return {};
  made.close();
  ::DeleteFileW(wide(name));
  return name;
}

// Replaces `to` by `from` and keeps the file that stood at `to` under a new name, `kept`, waiting
// out a hold on `to` as moveOver() does. False, with the system's code as the last error and
// `to` as it was, when it cannot be done.
bool replaceKeeping(const std::u16string& from, const std::u16string& to, std::u16string& kept) {
  if (refuseReadOnly(to)) return false;
  kept = freeNameBeside(to);
  if (kept.empty()) return moveOver(from, to);
  bool replaced = false;
  DWORD error = ERROR_SUCCESS;
  retryWhileHeld([&] {
    replaced = ::ReplaceFileW(wide(to), wide(from), wide(kept), REPLACEFILE_IGNORE_MERGE_ERRORS,
                              nullptr, nullptr);
    if (replaced) return false;
    error = ::GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      // The old file is already under the new name: it goes back where it was.
      ::MoveFileExW(wide(kept), wide(to), MOVEFILE_WRITE_THROUGH);
      return false;
    }
    return isHold(error) || error == ERROR_ACCESS_DENIED ||
           error == ERROR_UNABLE_TO_REMOVE_REPLACED;
  });
  if (!replaced) kept.clear();
  ::SetLastError(error == ERROR_UNABLE_TO_REMOVE_REPLACED ? ERROR_SHARING_VIOLATION : error);
  return replaced;
}

// After a replace that kept the old file as `kept`: whether another program wrote into it after
// `bytes` were read from it. If so, waits until it has not changed for a moment and holds what
// `whole` accepts (or the waits are over), and leaves its last content in `bytes`.
bool writtenSince(const std::u16string& kept, std::size_t limit, std::string& bytes,
                  bool (*whole)(std::string_view)) {
  constexpr DWORD kQuietMs = 200;  // without a change, the writer may be done
  constexpr int kMostWaits = 10;
  DWORD error = ERROR_SUCCESS;
  std::string now;
  readOnce(kept, limit, now, error);
  if (now == bytes) return false;
  for (int wait = 0; wait < kMostWaits; ++wait) {
    bytes = std::move(now);
    ::Sleep(kQuietMs);
    readOnce(kept, limit, now, error);
    if (now == bytes && whole(now)) break;
  }
  bytes = std::move(now);
  return true;
}

// Writes `bytes` into a new temporary file beside `target`, flushed to disk and closed.
bool writeTemporary(const std::u16string& target, std::string_view bytes, std::u16string& temporary,
                    std::string& cause) {
  UniqueHandle file = createTemporary(folderOf(target), nameOf(target), temporary);
  auto fail = [&](const char* step, bool remove) {
    cause = std::string(step) + ": " + systemErrorText(::GetLastError());
    // An open file cannot be removed: close it first.
    file.close();
    if (remove) ::DeleteFileW(wide(temporary));
    return false;
  };
  if (!file.valid()) return fail("create temporary file", false);
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
      return fail("write", true);
    }
    bytes.remove_prefix(written);
  }
  if (!::FlushFileBuffers(file.get())) return fail("flush", true);
  if (!file.close()) return fail("close", true);
  return true;
}

}  // namespace

// The Windows heap gives large blocks back to the system by itself.
void returnFreedLargeBlocks() {}

std::string environmentVariable(const char* name) {
  const std::u16string wideName = toUtf16(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n =
        ::GetEnvironmentVariableW(wide(wideName), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};  // unset, or set to ""
    if (n < value.size()) return toUtf8(view(value.data(), n));
    value.resize(n);  // too small: n is the size needed, the terminator included
  }
}

std::string homeDirectory() { return environmentVariable("USERPROFILE"); }

bool makeDirectories(const std::string& dir, std::string& cause) {
  const std::u16string path = toUtf16(dir);
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end < path.size() && !isSeparator(path[end])) continue;
    const std::u16string prefix = path.substr(0, end);
    // A drive, a server or a share cannot be made; an existing folder is left as it is.
    if (prefix.back() == u':' || isSeparator(prefix.back())) continue;
    if (::CreateDirectoryW(wide(prefix), nullptr)) continue;
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(wide(prefix));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // The first parts of a network path (\\server\share) are no folders to make.
      if (end < path.size() && prefix.starts_with(u"\\\\")) continue;
      cause = "create folder " + toUtf8(prefix) + ": " + systemErrorText(error);
      return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      cause = "create folder " + toUtf8(prefix) + ": a file of that name is in the way";
      return false;
    }
  }
  return true;
}

// Windows has no owners and modes of the POSIX kind to check; a link is followed by the system
// itself, so the final path is asked for once the file is open.
FileLocation locateFile(const std::string& path) {
  const std::u16string widePath = toUtf16(path);
  const DWORD attributes = ::GetFileAttributesW(wide(widePath));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return FileLocation{true, finalPath(path), false, {}};
    }
    return FileLocation{false, {}, false, "check file " + path + ": " + systemErrorText(error)};
  }
  const std::string target = finalPath(path);
  if ((::GetFileAttributesW(wide(toUtf16(target))) & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FileLocation{false, {}, false, "check file " + target + ": not a regular file"};
  }
  return FileLocation{true, target, true, {}};
}

ReadResult readFileBounded(const std::string& target, std::size_t limit, std::string& bytes) {
  const std::u16string path = toUtf16(target);
  ReadResult::Status status = ReadResult::kFailed;
  DWORD error = ERROR_SUCCESS;
  retryWhileHeld([&] {
    status = readOnce(path, limit, bytes, error);
    return status == ReadResult::kFailed && isHold(error);
  });
  if (status != ReadResult::kFailed) return ReadResult{status, {}};
  const std::string why =
      error == ERROR_SUCCESS ? "not a regular file" : fileErrorText(error, path);
  return ReadResult{status, "read file " + target + ": " + why};
}

void removeLeftovers(const std::string& target) {
  const std::u16string targetPath = toUtf16(target);
  const std::u16string folder = folderOf(targetPath);
  std::u16string prefix = u".";
  prefix.append(nameOf(targetPath)).append(u".");
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(wide(folder + u"\\" + prefix + u"*"), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::u16string name(view(found.cFileName, std::wcslen(found.cFileName)));
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && isLeftoverName(name, prefix)) {
      ::DeleteFileW(wide(folder + u"\\" + name));
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

bool replaceFile(const std::string& target, std::string_view bytes, std::string& cause) {
  const std::u16string targetPath = toUtf16(target);
  std::u16string temporary;
  if (!writeTemporary(targetPath, bytes, temporary, cause)) return false;
  if (moveOver(temporary, targetPath)) return true;
  cause = "replace: " + fileErrorText(::GetLastError(), targetPath);
  ::DeleteFileW(wide(temporary));
  return false;
}

// The file replaced is kept under a temporary name (ReplaceFile's backup) until the move is
// done: a program that opened it in the moment between the check and the move writes on into
// that file, where what it wrote can still be seen, and carried over.
GuardedReplace replaceFileIf(const std::string& target, std::string_view bytes,
                             const std::optional<std::string>& expected, std::size_t limit,
                             bool (*whole)(std::string_view)) {
  GuardedReplace outcome;
  const std::u16string targetPath = toUtf16(target);
  std::u16string temporary;
  if (!writeTemporary(targetPath, bytes, temporary, outcome.cause)) return outcome;
  outcome.found = readFileBounded(target, limit, outcome.bytes);
  const bool unchanged = expected ? outcome.found.ok() && outcome.bytes == *expected
                                  : outcome.found.status == ReadResult::kMissing;
  if (!unchanged) {
    ::DeleteFileW(wide(temporary));
    outcome.status = GuardedReplace::kChanged;
    return outcome;
  }
  std::u16string kept;
  const bool moved = expected
                         ? replaceKeeping(temporary, targetPath, kept)
                         : ::MoveFileExW(wide(temporary), wide(targetPath), MOVEFILE_WRITE_THROUGH);
  if (moved) {
    outcome.status = GuardedReplace::kReplaced;
    if (!kept.empty() && writtenSince(kept, limit, outcome.bytes, whole)) {
      outcome.status = GuardedReplace::kInterrupted;
    }
    if (!kept.empty()) ::DeleteFileW(wide(kept));  // else the next save's removeLeftovers() does
    return outcome;
  }
  const DWORD error = ::GetLastError();
  outcome.cause = "replace: " + fileErrorText(error, targetPath);
  ::DeleteFileW(wide(temporary));
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    outcome.status = GuardedReplace::kChanged;  // made by another program since the check
    outcome.found = readFileBounded(target, limit, outcome.bytes);
  }
  return outcome;
}

bool socketConnected(std::intptr_t socket) {
  sockaddr_storage peer{};
  int length = sizeof peer;
  return ::getpeername(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&peer), &length) ==
         0;
}

bool stdoutIsTerminal() {
  static const bool console = isConsole(stdoutHandle());
  return console;
}

bool stdinIsTerminal() {
  static const bool console = isConsole(stdinHandle());
  return console;
}

void holdStandardStreams() {}

bool stdoutClosed() {
  const HANDLE handle = stdoutHandle();
  return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

int stdoutWatchDescriptor() { return -1; }

void endBecauseStdoutGone() { endBecauseOutputFailed(); }

void writeStdout(std::string_view bytes) {
  const HANDLE handle = stdoutHandle();
  if (stdoutIsTerminal()) {
    writeConsole(handle, consoleOutput().feed(bytes));
  } else {
    writeBytes(handle, bytes);
  }
}

long readStdin(char* buffer, std::size_t size) {
  if (size == 0) return 0;
  const HANDLE handle = stdinHandle();
  static const bool console = isConsole(handle);
  return console ? readConsole(handle, buffer, size) : readFile(handle, buffer, size);
}

}  // namespace ruvo::platform
