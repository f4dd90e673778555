/*
 * Checks the hosts file lookup against one fixed text, first as address lists and then as resolve
 * entries built from parsed URLs. Both tests walk a table over that same text, so a change to one
 * of its lines can alter what both expect. The machine's own hosts file is not read.
 */
#include "http/hosts_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruvo::http {
namespace {

// Covers a tab separator, a trailing comment, a commented-out entry, mixed case with a CRLF
// ending, a repeated address and an address without a name.
constexpr std::string_view kHosts =
    "127.0.0.1\tlocalhost\n"
    "::1 localhost ip6-localhost  # the loopback\n"
    "# 10.0.0.9 svc.example\n"
    "10.0.0.7 Svc.Example svc\r\n"
    "10.0.0.8 svc.example\n"
    "10.0.0.7 svc.example\n"
    "10.0.0.6\n";

TEST(HostsFile, ListsTheAddressesOfANameInTheFilesOrder) {
  const struct {
    const char* name;
    std::vector<std::string> addresses;
  } cases[] = {
      {"localhost", {"127.0.0.1", "::1"}},
      {"svc.example", {"10.0.0.7", "10.0.0.8"}},
      {"SVC", {"10.0.0.7"}},
      {"ip6-localhost", {"::1"}},
      {"10.0.0.6", {}},
      {"nowhere.example", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hostsFileAddresses(kHosts, c.name), c.addresses);
  }
}

TEST(HostsFile, GivesANameWithTheFinalDotWhatTheFileListsWithoutIt) {
  const struct {
    const char* url;
    std::string entry;
  } cases[] = {
      {"http://svc.example.:8080/v1", "svc.example.:8080:10.0.0.7,10.0.0.8"},
      {"https://localhost./v1", "localhost.:443:127.0.0.1,[::1]"},
      {"http://SVC./", "SVC.:80:10.0.0.7"},
      // Without the dot the resolver reads the file itself; a name it does not list is for the
      // nameservers.
      {"http://svc.example:8080/v1", ""},
      {"http://nowhere.example./v1", ""},
      {"http://svc.example../v1", ""},
      {"http://./v1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(hostsFileEntry(parseUrl(c.url), kHosts), c.entry);
  }
}

}  // namespace
}  // namespace ruvo::http
