#include <windows.h>

#include <string>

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

void writeBytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

// Console output as UTF-16, in chunks that never split a surrogate pair.
void writeConsole(HANDLE handle, std::u16string_view units) {
  constexpr std::size_t kChunk = 8192;
  while (!units.empty()) {
    std::size_t size = std::min(units.size(), kChunk);
    if (size < units.size() && units[size - 1] >= 0xD800 && units[size - 1] <= 0xDBFF) --size;
    DWORD written = 0;
    if (!::WriteConsoleW(handle, units.data(), static_cast<DWORD>(size), &written, nullptr) ||
        written == 0) {
      return;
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

}  // namespace

// There is no SIGPIPE: a write to a closed pipe just fails.
void ignoreBrokenPipe() {}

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

bool stdoutIsTerminal() {
  static const bool console = isConsole(stdoutHandle());
  return console;
}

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
