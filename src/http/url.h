#pragma once
// URL checks done before a request is handed to libcurl. They decide between a URL that cannot be
// built into a request at all (described as `parse "URL": cause`) and one that parses but cannot
// be sent (no scheme, or a scheme other than http and https).

#include <string>
#include <string_view>

namespace ruvo::http {

struct UrlCheck {
  enum class Verdict { kOk, kCannotBuild, kCannotSend } verdict = Verdict::kOk;
  std::string cause;  ///< why, for kCannotBuild and kCannotSend
};

/// Checks `url`: control characters (bytes below 0x20 and DEL) anywhere, a bad percent escape, a
/// host with characters a host name cannot hold (a blank, for instance) or a bad port cannot be
/// built; an empty URL, a missing scheme or one other than http/https (any letter case) cannot be
/// sent, with a cause naming the unsupported protocol scheme.
UrlCheck checkUrl(std::string_view url);

/// `url` as shown in a failure description: a password in the user part as "***", and, when
/// `withoutQuery`, everything from the first "?" on left out.
std::string displayUrl(std::string_view url, bool withoutQuery);

}  // namespace ruvo::http
