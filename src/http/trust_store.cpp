#include "http/trust_store.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace ruvo::http {
namespace {

// The first that exists wins, so a file that several distributions share comes first, and a link
// comes before the file it points to only where both exist on the same system.
constexpr std::array<std::string_view, 8> kBundleFiles = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Alpine, Arch, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL, CentOS
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL: what the above links to
    "/etc/ssl/ca-bundle.pem",                             // openSUSE, SLES
    "/var/lib/ca-certificates/ca-bundle.pem",             // openSUSE: what the above links to
    "/etc/ca-certificates/extracted/tls-ca-bundle.pem",   // Arch
    "/etc/ssl/cert.pem",                                  // Alpine, Arch, Void
    "/etc/pki/tls/cacert.pem",                            // OpenELEC
};

// Folders that hold the bundle's certificates under their hashed names, as OpenSSL looks them up.
constexpr std::array<std::string_view, 4> kBundleFolders = {
    "/etc/pki/ca-trust/extracted/pem/directory-hash",  // Fedora, RHEL (/etc/ssl/certs is unhashed)
    "/etc/ssl/certs",                                  // Debian, Ubuntu, Alpine, Arch, openSUSE
    "/var/lib/ca-certificates/pem",                    // openSUSE: what the above links to
    "/etc/pki/tls/certs",                              // Fedora, RHEL before directory-hash
};

std::string variable(const TrustStoreProbe& probe, const char* name) {
  const char* value = probe.environment(name);
  return value != nullptr ? value : "";
}

template <std::size_t N>
std::string firstOf(const std::array<std::string_view, N>& paths,
                    const std::function<bool(const std::string&)>& exists) {
  for (std::string_view path : paths) {
    if (exists(std::string(path))) return std::string(path);
  }
  return {};
}

// A variable set and not empty decides its half alone: what it names, where that exists, else
// nothing.
std::string half(const std::string& named, const std::function<bool(const std::string&)>& exists,
                 const std::string& otherwise) {
  if (named.empty()) return otherwise;
  return exists(named) ? named : "";
}

// SSL_CERT_DIR is a list of folders split by ':'; OpenSSL passes over those that do not exist.
std::function<bool(const std::string&)> anyFolderOf(const TrustStoreProbe& probe) {
  return [&probe](const std::string& list) {
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t end = std::min(list.find(':', start), list.size());
      if (end > start && probe.isFolder(list.substr(start, end - start))) return true;
      start = end + 1;
    }
    return false;
  };
}

}  // namespace

TrustStore findTrustStore(const TrustStoreProbe& probe) {
  return {half(variable(probe, "SSL_CERT_FILE"), probe.isFile, firstOf(kBundleFiles, probe.isFile)),
          half(variable(probe, "SSL_CERT_DIR"), anyFolderOf(probe),
               firstOf(kBundleFolders, probe.isFolder))};
}

const TrustStore& systemTrustStore() {
  static const TrustStore store = findTrustStore({
      [](const char* name) { return std::getenv(name); },
      [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
      },
      [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_directory(path, error);
      },
  });
  return store;
}

}  // namespace ruvo::http
