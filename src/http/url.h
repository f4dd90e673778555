#pragma once
// URLs as the HTTP layer handles them: split into parts, checked before a request is handed to
// libcurl, resolved against a redirect's location, and shown in failure descriptions.

#include <string>
#include <string_view>

namespace ruvo::http {

/// A URL split into its parts as written (RFC 3986, appendix B); nothing is decoded, lower-cased
/// or normalised, so toString() gives back the text it was parsed from.
struct Url {
  std::string scheme;  ///< without the ':'; empty when the text has none
  bool hasAuthority = false;
  bool hasUserInfo = false;
  std::string userInfo;  ///< between "//" and the last '@' of the authority
  std::string host;      ///< IPv6 literals keep their brackets
  bool hasPort = false;
  std::string port;  ///< the text after the ':' (may be empty)
  std::string path;
  bool hasQuery = false;
  std::string query;  ///< without the '?'
  bool hasFragment = false;
  std::string fragment;  ///< without the '#'

  std::string toString() const;
  /// The host for comparisons: lower case, IPv6 brackets removed.
  std::string hostName() const;
  /// The port in use: the written one, else 443 for https and 80 otherwise.
  std::string effectivePort() const;
  /// The scheme in lower case.
  std::string schemeName() const;
};

/// Splits `text` into its parts. Every text splits; checkUrl() says whether it can be used.
Url parseUrl(std::string_view text);

/// The absolute URL that `reference` (a redirect's location) names when it is read relative to
/// `base` (RFC 3986, section 5.2, dot segments of the merged path removed).
Url resolveReference(const Url& base, std::string_view reference);

struct UrlCheck {
  enum class Verdict { kOk, kCannotBuild, kCannotSend } verdict = Verdict::kOk;
  std::string cause;  ///< why, for kCannotBuild and kCannotSend
};

/// Checks `url`: control characters (bytes below 0x20 and DEL) anywhere, a bad percent escape, a
/// host with characters a host name cannot hold (a blank, for instance) or a bad port cannot be
/// built; an empty URL, a missing scheme or one other than http/https (any letter case) cannot be
/// sent, with a cause naming the unsupported protocol scheme.
UrlCheck checkUrl(std::string_view url);

/// `url` as it goes on the wire: without its fragment, and with each character that may not stand
/// in a path or query (a blank, a double quote, '<', '>', '`', '{', '}', bytes from 0x80 on)
/// percent-encoded, as a browser does. Everything else, dot segments and escapes included, is
/// sent exactly as written.
std::string requestUrl(const Url& url);

/// `url` as shown in a failure description: a password in the user part as "***", and, when
/// `withoutQuery`, everything from the first "?" on left out.
std::string displayUrl(std::string_view url, bool withoutQuery);

}  // namespace ruvo::http
