#pragma once
// A host written with the final dot of a fully qualified name ("svc.example.") is the same host as
// without it, and the resolver asks the nameservers for it as written, with no search domain
// appended. But the system's hosts file lists names without the dot, and neither glibc nor c-ares
// finds "svc.example." there. So such a name is looked up in the hosts file here, without its dot,
// and what it gives is handed to libcurl for the name as written (CURLOPT_RESOLVE); a name the
// file does not list goes to the resolver as before.

#include <string>
#include <string_view>
#include <vector>

#include "http/url.h"

namespace ruvo::http {

/// The addresses that `hostsText` (the hosts file's bytes) lists for `name` (compared without
/// regard to letter case), in the file's order, each once.
std::vector<std::string> hostsFileAddresses(std::string_view hostsText, std::string_view name);

/// For `url` with a host that ends in the dot: the CURLOPT_RESOLVE entry ("host.:port:a,b") of
/// what `hostsText` lists for that host without its dot; "" for any other host, or one the file
/// does not list.
std::string hostsFileEntry(const Url& url, std::string_view hostsText);

/// hostsFileEntry with this system's /etc/hosts, read only for a host that ends in the dot.
std::string systemHostsFileEntry(const Url& url);

}  // namespace ruvo::http
