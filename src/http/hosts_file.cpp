/*
 * Turns the text of a hosts file into the libcurl resolve entry for a URL whose host ends in a
 * dot. The system variant reads the file and hands its text to the entry builder, which cuts the
 * dot, collects the addresses listed for that name and joins them behind the host and port. An
 * empty string means there is nothing to override, and a failed read gives the same result.
 */
#include "http/hosts_file.h"

#include <algorithm>

#include "base/ascii.h"
#include "platform/platform.h"

namespace ruvo::http {
namespace {

constexpr std::size_t kHostsFileLimit = 4 * 1024 * 1024;

// '\r' counts as blank so that the last name on a CRLF line still matches.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The blank-separated words of one line, up to a '#'.
std::vector<std::string_view> words(std::string_view line) {
  line = line.substr(0, std::min(line.find('#'), line.size()));
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && isBlank(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !isBlank(line[at])) ++at;
    if (at > start) out.push_back(line.substr(start, at - start));
  }
  return out;
}

}  // namespace

std::vector<std::string> hostsFileAddresses(std::string_view hostsText, std::string_view name) {
  std::vector<std::string> addresses;
  for (std::size_t start = 0; start < hostsText.size();) {
    const std::size_t end = std::min(hostsText.find('\n', start), hostsText.size());
    const std::vector<std::string_view> fields = words(hostsText.substr(start, end - start));
    // Without a final newline `end` is the text's size, so this steps past it and ends the loop.
    start = end + 1;
    if (fields.size() < 2) continue;
    const bool listed = std::any_of(fields.begin() + 1, fields.end(), [&](std::string_view n) {
      return ascii::equalsIgnoringCase(n, name);
    });
    const std::string address(fields[0]);
    if (listed && std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(address);
    }
  }
  return addresses;
}

std::string hostsFileEntry(const Url& url, std::string_view hostsText) {
  const std::string host = url.hostName();
  // "." is too short, and "svc.example.." would still end in a dot after one is cut, so neither
  // gets an entry.
  if (host.size() < 2 || host.back() != '.' || host[host.size() - 2] == '.') return {};
  const std::vector<std::string> addresses =
      hostsFileAddresses(hostsText, std::string_view(host).substr(0, host.size() - 1));
  if (addresses.empty()) return {};
  std::string entry = url.host + ":" + url.effectivePort() + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) entry += ',';
    // Brackets keep an IPv6 address's colons apart from the entry's own separators: "::1" becomes
    // "[::1]".
    const bool ipv6 = addresses[i].find(':') != std::string::npos;
    entry += ipv6 ? "[" + addresses[i] + "]" : addresses[i];
  }
  return entry;
}

std::string systemHostsFileEntry(const Url& url) {
  const std::string host = url.hostName();
  if (host.empty() || host.back() != '.') return {};
  std::string text;
  if (!platform::readFileBounded("/etc/hosts", kHostsFileLimit, text).ok()) return {};
  return hostsFileEntry(url, text);
}

}  // namespace ruvo::http
