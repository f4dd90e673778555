#include "http/trust_store.h"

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

constexpr std::array<std::string_view, 3> kBundleFolders = {
    "/etc/ssl/certs",               // Debian, Ubuntu, Alpine, Arch, openSUSE
    "/etc/pki/tls/certs",           // Fedora, RHEL
    "/var/lib/ca-certificates/pem"  // openSUSE
};

std::string variable(const TrustStoreProbe& probe, const char* name) {
  const char* value = probe.environment(name);
  return value != nullptr ? value : "";
}

}  // namespace

TrustStore findTrustStore(const TrustStoreProbe& probe) {
  TrustStore named{variable(probe, "SSL_CERT_FILE"), variable(probe, "SSL_CERT_DIR")};
  if (named.found()) return named;
  for (std::string_view file : kBundleFiles) {
    if (probe.isFile(std::string(file))) return {std::string(file), ""};
  }
  for (std::string_view folder : kBundleFolders) {
    if (probe.isFolder(std::string(folder))) return {"", std::string(folder)};
  }
  return {};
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
