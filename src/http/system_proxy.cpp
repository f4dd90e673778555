/*
 * Turns the configured proxies into an ordered plan for one target address. ProxySettings::read()
 * takes a snapshot in which the proxy variables win over the system's static settings, and notes
 * whether automatic configuration applies. planFor() then either chooses from that snapshot or
 * obtains an automatic answer, which planFromAnswer() translates with the snapshot as its
 * fallback. Static lists and the entries of an answer both go through fromSystemSettings(), so the
 * same reading rules hold for both.
 */
#include "http/system_proxy.h"

#include <optional>
#include <string>

#include "base/ascii.h"
#include "base/text.h"
#include "http/bypass_list.h"
#include "platform/platform.h"

namespace ruvo::http {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The list with the blanks around each '=' taken out: Windows reads "http = host:port" as
// "http=host:port", while a blank elsewhere separates two entries.
std::string withoutBlanksAroundEquals(std::string_view list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Blanks before the '=' have already been copied, so they are taken back off the output, while
    // those after it are skipped in the input. "http = a:1 b:2" becomes "http=a:1 b:2", its last
    // blank still separating entries.
    if (list[i] == '=') {
      while (!out.empty() && isBlank(out.back())) out.pop_back();
      out += '=';
      while (i + 1 < list.size() && isBlank(list[i + 1])) ++i;
    } else {
      out += list[i];
    }
  }
  return out;
}

}  // namespace

ProxyEnvironment fromSystemSettings(std::string_view proxy, std::string_view bypass) {
  std::string every, http, https, socks;
  const std::string list = withoutBlanksAroundEquals(proxy);
  for (const std::string_view entry : settingsListEntries(list)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      // The first plain entry wins; later ones are ignored.
      if (every.empty()) every = entry;
      continue;
    }
    const std::string scheme = ascii::toLower(entry.substr(0, equals));
    const std::string_view value = entry.substr(equals + 1);
    // An empty value such as "http=" leaves the slot open for a later entry. Schemes not tested
    // here, such as ftp, are dropped.
    if (scheme == "http" && http.empty()) http = value;
    if (scheme == "https" && https.empty()) https = value;
    // Windows' own stack speaks SOCKS version 4 to this entry, names resolved on this side.
    if (scheme == "socks" && socks.empty() && !value.empty()) {
      socks = value.find("://") == std::string_view::npos ? "socks4://" + std::string(value)
                                                          : std::string(value);
    }
  }
  const auto pick = [&](const std::string& own) {
    if (!own.empty()) return own;
    return every.empty() ? socks : every;
  };
  ProxyEnvironment environment;
  environment.httpProxy = pick(http);
  environment.httpsProxy = pick(https);
  // Failure causes quote this text; entryEnvironment() replaces it for a script's answer.
  environment.httpProxySource = environment.httpsProxySource = "the Windows proxy setting";
  environment.bypass = BypassList::parse(bypass);
  return environment;
}

namespace {

std::function<platform::AutomaticProxy(const std::string&)>& testingAnswer() {
  static std::function<platform::AutomaticProxy(const std::string&)> answer;
  return answer;
}

bool isProxyVariableSet() {
  for (const char* name :
       {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
    // An empty value counts as not set. NO_PROXY alone is enough to keep the system's settings
    // out, even though it names no proxy.
    if (!platform::environmentVariable(name).empty()) return true;
  }
  return false;
}

// One entry of WinHTTP's answer as a proxy environment of its own, or nullopt when the entry
// serves no request of `target`'s scheme.
std::optional<ProxyEnvironment> entryEnvironment(std::string_view entry, const Url& target,
                                                 const std::string& bypass, bool cgi) {
  ProxyEnvironment environment = fromSystemSettings(entry, bypass);
  environment.httpProxySource = environment.httpsProxySource = "the proxy setup script's answer";
  // fromSystemSettings() knows nothing of the CGI state, so it is handed on here for chooseProxy()
  // to apply.
  environment.cgi = cgi;
  const std::string& value =
      target.schemeName() == "https" ? environment.httpsProxy : environment.httpProxy;
  // For an http target, the entry "https=s:443" leaves httpProxy empty and is skipped.
  if (value.empty()) return std::nullopt;
  return environment;
}

ProxyPlan fallbackPlan(const Url& target, const ProxyEnvironment& fallback, std::string note) {
  return ProxyPlan{{chooseProxy(target, fallback)}, std::move(note)};
}

}  // namespace

ProxyPlan planFromAnswer(const platform::AutomaticProxy& answer, const Url& target,
                         const ProxyEnvironment& fallback,
                         const platform::SystemProxySettings& settings) {
  using Kind = platform::AutomaticProxy::Kind;
  switch (answer.kind) {
    case Kind::kNone:
      return fallbackPlan(target, fallback, {});
    case Kind::kFailed:
      return fallbackPlan(target, fallback,
                          settings.autoConfigUrl.empty()
                              ? "automatic proxy detection " + answer.failure
                              : "the proxy setup script " + text::quote(settings.autoConfigUrl) +
                                    " " + answer.failure);
    case Kind::kDirect:
      return ProxyPlan{{ProxyChoice{}}, {}};
    case Kind::kProxies:
      break;
  }
  ProxyPlan plan;
  const std::string list = withoutBlanksAroundEquals(answer.proxies);
  for (const std::string_view entry : settingsListEntries(list)) {
    // Tested before parsing, which would otherwise take "DIRECT" for the name of a proxy host.
    if (ascii::toLower(entry) == "direct") {
      plan.choices.push_back(ProxyChoice{});
      continue;
    }
    // Entries are parsed one at a time to keep their order: parsing "a:1;b:2" as a whole would
    // keep only a:1.
    if (const auto environment = entryEnvironment(entry, target, answer.bypass, fallback.cgi)) {
      plan.choices.push_back(chooseProxy(target, *environment));
    }
  }
  // Keeps the plan from being empty, for example when "ftp=f:21" is the whole answer for an http
  // target.
  if (plan.choices.empty()) plan.choices.push_back(ProxyChoice{});
  return plan;
}

ProxySettings ProxySettings::read() {
  ProxySettings settings;
  settings.environment_ = ProxyEnvironment::from(platform::environmentVariable);
  // Leaves automatic_ false, so planFor() will not ask for an automatic answer either.
  if (isProxyVariableSet()) return settings;
  if (testingAnswer()) {
    settings.automatic_ = true;
    return settings;
  }
  settings.system_ = platform::systemProxySettings();
  settings.automatic_ = settings.system_.autoDetect || !settings.system_.autoConfigUrl.empty();
  if (!settings.system_.proxy.empty()) {
    // The assignment below replaces the whole environment, so the CGI flag read from the process
    // is saved and put back.
    const bool cgi = settings.environment_.cgi;
    settings.environment_ = fromSystemSettings(settings.system_.proxy, settings.system_.bypass);
    settings.environment_.cgi = cgi;
  }
  return settings;
}

ProxyPlan ProxySettings::planFor(const Url& target) const {
  const std::string scheme = target.schemeName();
  // Schemes other than http and https skip the automatic answer as well and are judged by the
  // snapshot alone.
  if (!automatic_ || isLoopbackTarget(target) || (scheme != "http" && scheme != "https")) {
    return ProxyPlan{{chooseProxy(target, environment_)}, {}};
  }
  // The script sees the address as a proxy would be asked for it: no user part, no fragment.
  Url asked = target;
  asked.hasUserInfo = false;
  asked.userInfo.clear();
  asked.hasFragment = false;
  asked.fragment.clear();
  const std::string address = asked.toString();
  const platform::AutomaticProxy answer =
      testingAnswer() ? testingAnswer()(address) : platform::automaticProxyFor(address, system_);
  // Uses the full target rather than the shortened copy, which only serves the question to the
  // script.
  return planFromAnswer(answer, target, environment_, system_);
}

void setAutomaticProxyForTesting(
    std::function<platform::AutomaticProxy(const std::string&)> answer) {
  testingAnswer() = std::move(answer);
}

}  // namespace ruvo::http
