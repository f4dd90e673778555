// Prints the version resource and the application manifest of a Windows program, the way
// Explorer's Properties and the loader read them, and checks them against the expected version:
//
//   exe_resources.exe program.exe 2.1
//
// Exit status 0 when the file and product versions are "2.1" (and 2.1.0.0 in the fixed part),
// the product name and description are present, and the manifest declares long-path awareness and
// Windows 10 support; 1 otherwise, with the reason.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The supportedOS Id that covers Windows 10 and 11. It is searched for as plain text, so braces
// and letter case must match the manifest.
constexpr char kWindows10[] = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}";

// Reads one string from the US English, Unicode table (040904B0) of the version block. A missing
// value and an empty one both come back empty, so callers cannot tell them apart.
std::wstring stringValue(const std::vector<char>& info, const wchar_t* name) {
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  void* value = nullptr;
  UINT size = 0;
  if (!::VerQueryValueW(info.data(), query.c_str(), &value, &size) || size == 0) return {};
  // The size counts characters including the closing null: "2.1" reports 4 and 3 are kept. With
  // the null left in, comparison with the expected version would fail. The zero check above keeps
  // the subtraction from wrapping.
  return std::wstring(static_cast<const wchar_t*>(value), size - 1);
}

// Maps the program as data, so none of its code runs, and copies out resource 1 of type 24, the
// manifest of an executable. Returns an empty string when the file cannot be loaded or has no such
// resource.
std::string manifestOf(const wchar_t* program) {
  const HMODULE module = ::LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return {};
  std::string text;
  if (const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const HGLOBAL loaded = ::LoadResource(module, found);
    // The locked pointer refers to the mapped module, so the bytes must be copied before
    // FreeLibrary.
    text.assign(static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(module, found));
  }
  ::FreeLibrary(module);
  return text;
}

int fail(const char* why) {
  std::printf("FAIL: %s\n", why);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return fail("usage: exe_resources.exe program.exe version");
  const wchar_t* program = argv[1];
  const std::wstring expected = argv[2];

  DWORD ignored = 0;
  // A size of 0 means failure and leaves the buffer empty, which the next test catches before
  // reading.
  std::vector<char> info(::GetFileVersionInfoSizeW(program, &ignored));
  if (info.empty() ||
      !::GetFileVersionInfoW(program, 0, static_cast<DWORD>(info.size()), info.data())) {
    return fail("no version resource");
  }
  // Will point into `info`, which must stay alive and unresized while `fixed` is used.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  if (!::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size)) {
    return fail("no fixed version information");
  }
  std::printf("FileVersion (fixed): %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
              LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
              LOWORD(fixed->dwFileVersionLS));
  for (const wchar_t* name : {L"ProductName", L"FileDescription", L"FileVersion", L"ProductVersion",
                              L"OriginalFilename", L"CompanyName"}) {
    std::printf("%ls: %ls\n", name, stringValue(info, name).c_str());
  }
  const std::string manifest = manifestOf(program);
  // Matching the value together with the closing tag lets the opening tag carry attributes such as
  // xmlns.
  const bool longPaths = manifest.find(">true</longPathAware>") != std::string::npos;
  const bool windows10 = manifest.find(kWindows10) != std::string::npos;
  std::printf("manifest: %zu bytes, longPathAware %s, supportedOS Windows 10/11 %s\n",
              manifest.size(), longPaths ? "yes" : "no", windows10 ? "yes" : "no");

  // Each half of the high DWORD is one number: 0x00020001 gives "2.1". An expected version with
  // three parts can never match.
  const std::wstring fixedVersion = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                                    std::to_wstring(LOWORD(fixed->dwFileVersionMS));
  if (fixedVersion != expected || fixed->dwFileVersionLS != 0) return fail("fixed file version");
  if (stringValue(info, L"FileVersion") != expected ||
      stringValue(info, L"ProductVersion") != expected) {
    return fail("file or product version text");
  }
  if (stringValue(info, L"ProductName").empty() || stringValue(info, L"FileDescription").empty()) {
    return fail("no product name or description");
  }
  if (!longPaths || !windows10) return fail("manifest");
  std::printf("PASS\n");
  return 0;
}
