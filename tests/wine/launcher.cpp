// Starts a Windows program with USERPROFILE set inside wine, for the end-to-end suite:
//
//   launcher.exe program.exe [args...]
//
// Wine gives every program it starts from Linux a USERPROFILE of its own, whatever the Linux
// environment holds; a process started from inside wine gets the environment its parent gives it.
// RUVO_LAUNCH_USERPROFILE, when present, becomes USERPROFILE (also when empty); when absent,
// USERPROFILE is removed. RUVO_LAUNCH_WINDOWS_PROXY, when present, becomes the proxy of the
// prefix's Windows settings while the program runs (RUVO_LAUNCH_WINDOWS_PROXY_BYPASS its bypass
// list, RUVO_LAUNCH_WINDOWS_PROXY_SCRIPT the address of its setup script, and
// RUVO_LAUNCH_WINDOWS_PROXY_AUTODETECT, when present, turns on automatic detection), as the
// Internet settings store them; the value is removed again afterwards, and a program that reads
// the settings (no proxy variable set) has them to itself while it runs: exit status 126 when
// they cannot be set.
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

bool variableSet(const wchar_t* name) { return ::GetEnvironmentVariableW(name, nullptr, 0) > 1; }

// Whether the program will read the Windows settings at all: only when no proxy variable is set.
bool readsWindowsSettings() {
  for (const wchar_t* name :
       {L"HTTP_PROXY", L"http_proxy", L"HTTPS_PROXY", L"https_proxy", L"NO_PROXY", L"no_proxy"}) {
    if (variableSet(name)) return false;
  }
  return true;
}

// The Internet settings' DefaultConnectionSettings value: a version, a change counter and the
// flags (direct, a proxy, a setup script, automatic detection), then the proxy list, the bypass
// list and the setup script's address, each with its length in front.
std::string connectionSettings(const std::string& proxy, const std::string& bypass,
                               const std::string& script, bool autoDetect) {
  const DWORD flags =
      0x1 | (proxy.empty() ? 0 : 0x2) | (script.empty() ? 0 : 0x4) | (autoDetect ? 0x8 : 0);
  std::string blob;
  for (const DWORD word : {DWORD{0x46}, DWORD{1}, flags}) {
    blob.append(reinterpret_cast<const char*>(&word), sizeof word);
  }
  appendField(blob, proxy);
  appendField(blob, bypass);
  appendField(blob, script);
  blob.append(32, '\0');
  return blob;
}

// Sets the settings that the RUVO_LAUNCH_WINDOWS_PROXY* variables ask for, or removes them when
// none is present (what a launcher that was killed may have left). False when they could not be
// set.
bool setWindowsProxy() {
  bool proxySet = false, scriptSet = false, detectSet = false, ignored = false;
  const std::string proxy = takeVariable(L"RUVO_LAUNCH_WINDOWS_PROXY", proxySet);
  const std::string bypass = takeVariable(L"RUVO_LAUNCH_WINDOWS_PROXY_BYPASS", ignored);
  const std::string script = takeVariable(L"RUVO_LAUNCH_WINDOWS_PROXY_SCRIPT", scriptSet);
  takeVariable(L"RUVO_LAUNCH_WINDOWS_PROXY_AUTODETECT", detectSet);
  if (!proxySet && !scriptSet && !detectSet) {
    removeWindowsProxy();
    return true;
  }
  const std::string blob = connectionSettings(proxy, bypass, script, detectSet);
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LSTATUS set =
      ::RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                       reinterpret_cast<const BYTE*>(blob.data()), static_cast<DWORD>(blob.size()));
  ::RegCloseKey(key);
  return set == ERROR_SUCCESS;
}

// The prefix's Internet settings are one value for every program in it, while the tests run side
// by side: a run that reads them holds this mutex (shared by every process of the wineserver)
// from setting them until its program has ended. Runs with a proxy variable never read them and
// take nothing. Null when no hold is needed.
HANDLE holdInternetSettings() {
  if (!readsWindowsSettings()) return nullptr;
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Local\\ruvo-tests-internet-settings");
  if (mutex == nullptr) return nullptr;
  // WAIT_ABANDONED: a launcher that held it was killed; the value it left is replaced below.
  ::WaitForSingleObject(mutex, INFINITE);
  return mutex;
}

void releaseInternetSettings(HANDLE mutex) {
  if (mutex == nullptr) return;
  removeWindowsProxy();
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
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
  const HANDLE settingsHeld = holdInternetSettings();
  if (settingsHeld == nullptr) {
    // The program reads no Windows settings: leave them to the runs that do.
    for (const wchar_t* name :
         {L"RUVO_LAUNCH_WINDOWS_PROXY", L"RUVO_LAUNCH_WINDOWS_PROXY_BYPASS",
          L"RUVO_LAUNCH_WINDOWS_PROXY_SCRIPT", L"RUVO_LAUNCH_WINDOWS_PROXY_AUTODETECT"}) {
      ::SetEnvironmentVariableW(name, nullptr);
    }
  } else if (!setWindowsProxy()) {
    releaseInternetSettings(settingsHeld);
    return 126;
  }
  wchar_t* commandLine = ::_wcsdup(afterOwnName(::GetCommandLineW()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
    releaseInternetSettings(settingsHeld);
    return 127;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  releaseInternetSettings(settingsHeld);
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
