// The proxy of the user's Windows settings, as WinHTTP reads them and as its own resolver
// evaluates a setup script. winhttp.dll is loaded from the system folder when a request first
// asks, so commands that send nothing start without it.

#include <windows.h>
#include <winhttp.h>

#include <cwchar>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/utf16.h"

namespace ruvo::platform {
namespace {

constexpr ULONGLONG kRetryAfterMilliseconds = 60000;

using GetConfig = BOOL(WINAPI*)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*);
using Open = HINTERNET(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
using GetProxyForUrl = BOOL(WINAPI*)(HINTERNET, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS*,
                                     WINHTTP_PROXY_INFO*);

struct WinHttp {
  GetConfig getConfig = nullptr;
  Open open = nullptr;
  GetProxyForUrl getProxyForUrl = nullptr;
};

template <typename Function>
Function entry(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

const WinHttp& winHttp() {
  static const WinHttp api = [] {
    WinHttp loaded;
    const HMODULE module = ::LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return loaded;
    loaded.getConfig = entry<GetConfig>(module, "WinHttpGetIEProxyConfigForCurrentUser");
    loaded.open = entry<Open>(module, "WinHttpOpen");
    loaded.getProxyForUrl = entry<GetProxyForUrl>(module, "WinHttpGetProxyForUrl");
    return loaded;
  }();
  return api;
}

// The run's one resolver session: WinHTTP keeps a script it fetched for the session's lifetime,
// so each address after the first costs only the script's run. It is never closed; it ends
// with the process.
HINTERNET resolverSession() {
  static const HINTERNET session = [] {
    const WinHttp& api = winHttp();
    return api.open == nullptr ? nullptr
                               : api.open(L"ruvo", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  }();
  return session;
}

// The text, and the block WinHTTP allocated for it freed.
std::string taken(LPWSTR text) {
  std::string out;
  if (text != nullptr) {
    out = toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), std::wcslen(text)));
  }
  ::GlobalFree(text);
  return out;
}

std::string whyNoScript(DWORD error) {
  const std::string code = ": WinHTTP error " + std::to_string(error);
  switch (error) {
    case ERROR_WINHTTP_AUTODETECTION_FAILED:
      return "found no setup script" + code;
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
      return "could not be fetched" + code;
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
      return "could not be run" + code;
    default:
      return "could not be used" + code;
  }
}

// One way of finding the script: automatic detection when `script` is empty, else the script at
// that address. What failed within the last minute is not tried again (a network without WPAD, a
// script server that is down), so not every request of a chat waits for it; its error is given
// instead. False with `error` when it gave no answer.
bool askResolver(HINTERNET session, const std::u16string& url, const std::u16string& script,
                 AutomaticProxy& result, DWORD& error) {
  struct Failure {
    DWORD error = 0;
    ULONGLONG at = 0;
  };
  static std::mutex mutex;
  static Failure detection, fetch;
  Failure& failure = script.empty() ? detection : fetch;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (failure.error != 0 && ::GetTickCount64() - failure.at < kRetryAfterMilliseconds) {
      error = failure.error;
      return false;
    }
  }
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (script.empty()) {
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  } else {
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = reinterpret_cast<LPCWSTR>(script.c_str());
  }
  // A script server that asks for a sign-in gets the user's logon, as Windows gives it.
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (!winHttp().getProxyForUrl(session, reinterpret_cast<LPCWSTR>(url.c_str()), &options, &info)) {
    error = ::GetLastError();
    const std::lock_guard<std::mutex> lock(mutex);
    failure = Failure{error, ::GetTickCount64()};
    return false;
  }
  result.proxies = taken(info.lpszProxy);
  result.bypass = taken(info.lpszProxyBypass);
  const bool named =
      info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !result.proxies.empty();
  result.kind = named ? AutomaticProxy::Kind::kProxies : AutomaticProxy::Kind::kDirect;
  return true;
}

}  // namespace

SystemProxySettings systemProxySettings() {
  const GetConfig getConfig = winHttp().getConfig;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (getConfig == nullptr || !getConfig(&config)) return {};
  SystemProxySettings settings;
  settings.autoDetect = config.fAutoDetect != FALSE;
  settings.autoConfigUrl = taken(config.lpszAutoConfigUrl);
  settings.proxy = taken(config.lpszProxy);
  settings.bypass = taken(config.lpszProxyBypass);
  return settings;
}

AutomaticProxy automaticProxyFor(const std::string& url, const SystemProxySettings& settings) {
  if (!settings.autoDetect && settings.autoConfigUrl.empty()) return {};
  AutomaticProxy result;
  const HINTERNET session = resolverSession();
  if (session == nullptr || winHttp().getProxyForUrl == nullptr) {
    result.kind = AutomaticProxy::Kind::kFailed;
    result.failure = whyNoScript(::GetLastError());
    return result;
  }
  const std::u16string wideUrl = toUtf16(url);
  // Detection first, then the script, as Windows orders them; one at a time, since not every
  // WinHTTP takes both in one call.
  DWORD error = ERROR_WINHTTP_AUTODETECTION_FAILED;
  if (settings.autoDetect && askResolver(session, wideUrl, u"", result, error)) return result;
  if (!settings.autoConfigUrl.empty() &&
      askResolver(session, wideUrl, toUtf16(settings.autoConfigUrl), result, error)) {
    return result;
  }
  result.kind = AutomaticProxy::Kind::kFailed;
  result.failure = whyNoScript(error);
  return result;
}

}  // namespace ruvo::platform
