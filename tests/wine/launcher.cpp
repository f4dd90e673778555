// Starts a Windows program with USERPROFILE set inside wine, for the end-to-end suite:
//
//   launcher.exe program.exe [args...]
//
// Wine gives every program it starts from Linux a USERPROFILE of its own, whatever the Linux
// environment holds; a process started from inside wine gets the environment its parent gives it.
// RUVO_LAUNCH_USERPROFILE, when present, becomes USERPROFILE (also when empty); when absent,
// USERPROFILE is removed. RUVO_LAUNCH_WINDOWS_PROXY, when present, becomes the proxy of the
// prefix's Windows settings while the program runs (RUVO_LAUNCH_WINDOWS_PROXY_BYPASS its bypass
// list), as the Internet settings store it; the value is removed again afterwards.
// RUVO_LAUNCH_HOLD_SETTINGS=<milliseconds> holds USERPROFILE's .ruvo\config.json open without
// sharing, as virus scanners and sync tools do, from before the program starts until that many
// milliseconds have passed or the program has ended; exit status 125 when it cannot be held. The
// program's arguments go on exactly as wine received them, its standard handles are inherited,
// and its exit status is returned.

#include <windows.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The command line after the launcher's own name, which the C runtime ends at the first blank or,
// quoted, at the next quote, with no escapes.
const wchar_t* afterOwnName(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

void passUserProfile() {
  wchar_t value[32768];
  ::SetLastError(ERROR_SUCCESS);
  const DWORD n = ::GetEnvironmentVariableW(L"RUVO_LAUNCH_USERPROFILE", value, 32768);
  if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
    ::SetEnvironmentVariableW(L"USERPROFILE", nullptr);
  } else {
    ::SetEnvironmentVariableW(L"USERPROFILE", n == 0 ? L"" : value);
  }
  ::SetEnvironmentVariableW(L"RUVO_LAUNCH_USERPROFILE", nullptr);
}

constexpr wchar_t kConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The variable's value (ASCII), removed from the environment the program gets.
std::string takeVariable(const wchar_t* name, bool& present) {
  wchar_t value[4096];
  ::SetLastError(ERROR_SUCCESS);
  const DWORD size = ::GetEnvironmentVariableW(name, value, 4096);
  present = !(size == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND);
  ::SetEnvironmentVariableW(name, nullptr);
  std::string text;
  for (DWORD i = 0; i < size && i < 4096; ++i) text += static_cast<char>(value[i]);
  return text;
}

void appendField(std::string& blob, const std::string& text) {
  const auto size = static_cast<DWORD>(text.size());
  blob.append(reinterpret_cast<const char*>(&size), sizeof size);
  blob += text;
}

void removeWindowsProxy() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kConnections, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
    ::RegDeleteValueW(key, L"DefaultConnectionSettings");
    ::RegCloseKey(key);
  }
}

// The Internet settings' DefaultConnectionSettings value: a version, a change counter and the
// flags (direct, and a proxy), then the proxy list, the bypass list and the PAC address, each with
// its length in front.
bool setWindowsProxy() {
  bool present = false, ignored = false;
  const std::string proxy = takeVariable(L"RUVO_LAUNCH_WINDOWS_PROXY", present);
  const std::string bypass = takeVariable(L"RUVO_LAUNCH_WINDOWS_PROXY_BYPASS", ignored);
  if (!present) {
    removeWindowsProxy();  // what a launcher that was killed may have left
    return false;
  }
  std::string blob;
  for (const DWORD word : {DWORD{0x46}, DWORD{1}, DWORD{0x3}}) {
    blob.append(reinterpret_cast<const char*>(&word), sizeof word);
  }
  appendField(blob, proxy);
  appendField(blob, bypass);
  appendField(blob, "");
  blob.append(32, '\0');
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
    return false;
  }
  ::RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                   reinterpret_cast<const BYTE*>(blob.data()), static_cast<DWORD>(blob.size()));
  ::RegCloseKey(key);
  return true;
}

// Takes the hold RUVO_LAUNCH_HOLD_SETTINGS asks for, and lets it go in time. False when it is asked
// for and cannot be taken.
bool holdSettings() {
  bool present = false;
  const std::string milliseconds = takeVariable(L"RUVO_LAUNCH_HOLD_SETTINGS", present);
  if (!present) return true;
  wchar_t profile[32768];
  const DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", profile, 32768);
  if (n == 0 || n >= 32768) return false;
  const std::wstring file = std::wstring(profile, n) + L"\\.ruvo\\config.json";
  const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return false;
  std::thread([held, wait = std::strtoul(milliseconds.c_str(), nullptr, 10)] {
    ::Sleep(static_cast<DWORD>(wait));
    ::CloseHandle(held);
  }).detach();
  return true;
}

}  // namespace

int wmain() {
  passUserProfile();
  if (!holdSettings()) return 125;
  const bool proxySet = setWindowsProxy();
  wchar_t* commandLine = ::_wcsdup(afterOwnName(::GetCommandLineW()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
    if (proxySet) removeWindowsProxy();
    return 127;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  if (proxySet) removeWindowsProxy();
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
