// Starts a Windows program with USERPROFILE set inside wine, for the end-to-end suite:
//
//   launcher.exe program.exe [args...]
//
// Wine gives every program it starts from Linux a USERPROFILE of its own, whatever the Linux
// environment holds; a process started from inside wine gets the environment its parent gives it.
// RUVO_LAUNCH_USERPROFILE, when present, becomes USERPROFILE (also when empty); when absent,
// USERPROFILE is removed. The program's arguments go on exactly as wine received them, its
// standard handles are inherited, and its exit status is returned.

#include <windows.h>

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

}  // namespace

int wmain() {
  passUserProfile();
  wchar_t* commandLine = ::_wcsdup(afterOwnName(::GetCommandLineW()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return 127;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
