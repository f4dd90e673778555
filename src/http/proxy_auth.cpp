#include "http/proxy_auth.h"

#include <curl/curl.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/text.h"

namespace ruvo::http {
namespace {

// libcurl's form always has "scheme://"; '@' in a user part is escaped, so an '@' ends one.
bool namesUser(std::string_view curlProxy) {
  const std::size_t mark = curlProxy.find("://");
  const std::size_t start = mark == std::string_view::npos ? 0 : mark + 3;
  return curlProxy.find('@', start) != std::string_view::npos;
}

enum class Answer { kYes, kNeedsUser, kNotBuilt };

Answer answer(std::string_view scheme, bool user, const SignInsBuilt& built) {
  if (ascii::equalsIgnoringCase(scheme, "Basic") || ascii::equalsIgnoringCase(scheme, "Digest")) {
    return user ? Answer::kYes : Answer::kNeedsUser;
  }
  if (ascii::equalsIgnoringCase(scheme, "NTLM")) {
    if (!built.ntlm) return Answer::kNotBuilt;
    return user || built.sspi ? Answer::kYes : Answer::kNeedsUser;
  }
  if (ascii::equalsIgnoringCase(scheme, "Negotiate")) {
    return built.negotiate ? Answer::kYes : Answer::kNotBuilt;
  }
  return Answer::kNotBuilt;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : ", ") + word;
  return out;
}

bool isTokenCharacter(char c) {
  static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return ascii::isLetter(c) || ascii::isDigit(c) || kMarks.find(c) != std::string_view::npos;
}

// The pieces of a header value between commas that stand outside quoted strings.
std::vector<std::string_view> commaPieces(std::string_view value) {
  std::vector<std::string_view> pieces;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (quoted && value[i] == '\\') {
      ++i;
    } else if (value[i] == '"') {
      quoted = !quoted;
    } else if (value[i] == ',' && !quoted) {
      pieces.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(value.substr(start));
  return pieces;
}

// A piece that starts a challenge begins with the scheme, a token followed by a blank or nothing;
// a parameter ("nonce=...") is a token followed by '='.
std::string_view schemeOf(std::string_view piece) {
  piece = ascii::trimBlanks(piece);
  std::size_t end = 0;
  while (end < piece.size() && isTokenCharacter(piece[end])) ++end;
  if (end == 0 || (end < piece.size() && piece[end] != ' ' && piece[end] != '\t')) return {};
  const std::string_view after = ascii::trimBlanks(piece.substr(end));
  if (after.starts_with("=")) return {};
  return piece.substr(0, end);
}

}  // namespace

ProxySignIn proxySignIn(std::string_view curlProxy, const SignInsBuilt& built) {
  const bool http = ascii::startsWithIgnoringCase(curlProxy, "http://") ||
                    ascii::startsWithIgnoringCase(curlProxy, "https://");
  // libcurl refuses a scheme it was built without.
  if (namesUser(curlProxy) || !http) {
    return ProxySignIn{true, true, built.ntlm, built.negotiate, false};
  }
  // Basic and Digest without a user would only send an empty one.
  const bool ntlm = built.ntlm && built.sspi;
  return ProxySignIn{false, false, ntlm, built.negotiate, ntlm || built.negotiate};
}

unsigned long curlAuthBits(const ProxySignIn& signIn) {
  return (signIn.basic ? CURLAUTH_BASIC : 0) | (signIn.digest ? CURLAUTH_DIGEST : 0) |
         (signIn.ntlm ? CURLAUTH_NTLM : 0) | (signIn.negotiate ? CURLAUTH_NEGOTIATE : 0);
}

std::vector<std::string> challengedSchemes(const std::vector<std::string>& values) {
  std::vector<std::string> schemes;
  for (const std::string& value : values) {
    for (const std::string_view piece : commaPieces(value)) {
      const std::string scheme(schemeOf(piece));
      if (scheme.empty()) continue;
      const bool seen = std::any_of(schemes.begin(), schemes.end(), [&](const std::string& s) {
        return ascii::equalsIgnoringCase(s, scheme);
      });
      if (!seen) schemes.push_back(scheme);
    }
  }
  return schemes;
}

std::string proxyRefusal(std::string_view curlProxy, const std::vector<std::string>& schemes,
                         const SignInsBuilt& built) {
  std::string cause = "the proxy " + text::quote(curlProxy) + " refused the request (407 " +
                      "Proxy Authentication Required)";
  if (schemes.empty()) return cause + " and named no way to sign in";
  cause += "; it asks to sign in with " + joined(schemes);
  const bool user = namesUser(curlProxy);
  std::vector<std::string> notBuilt;
  std::vector<std::string> needUser;
  for (const std::string& scheme : schemes) {
    const Answer a = answer(scheme, user, built);
    if (a == Answer::kNotBuilt) notBuilt.push_back(scheme);
    if (a == Answer::kNeedsUser) needUser.push_back(scheme);
  }
  if (!notBuilt.empty()) cause += "; this build of ruvo cannot sign in with " + joined(notBuilt);
  if (!needUser.empty()) {
    cause += "; " + joined(needUser) + " need" + (needUser.size() == 1 ? "s" : "") +
             " a user and password in the proxy value";
  }
  return cause;
}

}  // namespace ruvo::http
