#pragma once
// Windows' proxy bypass list, matched the way WinINet and WinHTTP match it: not a NO_PROXY list.
// There a plain name is that host alone (no subdomains), and "*" may stand anywhere in an entry.

#include <string>
#include <string_view>
#include <vector>

#include "http/url.h"

namespace ruvo::http {

/// The bypass list of Windows' proxy settings. Entries are separated by ';' (blanks and commas
/// separate too). An entry is "[scheme://]host[:port]":
/// - host: a pattern for the whole host name, in which '*' stands for any run of characters and
///   letter case does not count: "corp.example" is that host alone, "*.corp.example" every host
///   under it, "*corp*", "x.corp.*"; addresses are matched by their text as written ("10.*",
///   "10.*.9.9", "[fd00::*]"); a trailing dot is ignored on both sides;
/// - scheme ("http", "https"; '*' allowed): the entry counts only for requests of that scheme;
/// - port (digits or "*"): only for requests to that port (the scheme's default when the
///   address names none).
/// "<local>" stands for every host name without a dot; "<-loopback>" (send loopback through the
/// proxy) is read and has no effect, since loopback never goes through a proxy here.
/// Any other entry cannot be read: an address range ("10.0.0.0/8"), ".corp.example" (which names
/// no host in Windows' reading), a path, a bad port, an unknown "<...>" word. Such an entry
/// matches nothing, as in Windows, and the rest of the list still counts: these lists come from
/// policies the user cannot edit, and one odd entry must not cut the machine off.
class BypassList {
 public:
  static BypassList parse(std::string_view list);

  /// Whether `url` goes direct: "<local>" or a readable entry matches it.
  bool matches(const Url& url) const;

  /// The first entry that cannot be read ("" when every entry can), and why: what a look at the
  /// settings would show, though the list works without it.
  const std::string& unreadableEntry() const { return unreadableEntry_; }
  const std::string& whyUnreadable() const { return whyUnreadable_; }

 private:
  struct Entry {
    std::string scheme;  ///< lower case; "" for any
    std::string host;    ///< lower case, without brackets and without a trailing dot
    std::string port;    ///< "" for any
  };

  void add(std::string_view entry);

  bool local_ = false;
  std::vector<Entry> entries_;
  std::string unreadableEntry_;
  std::string whyUnreadable_;
};

/// The entries of a list in Windows' proxy settings: separated by ';', blanks, tabs, line breaks
/// or commas, empty ones left out.
std::vector<std::string_view> settingsListEntries(std::string_view list);

/// Whether `text` matches `pattern` as a whole, where '*' in the pattern stands for any run of
/// characters (none included). Letter case counts: callers compare lower-case texts.
bool wildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace ruvo::http
