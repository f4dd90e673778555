#include "http/trust_store.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace ruvo::http {
namespace {

struct FakeSystem {
  std::map<std::string, std::string> variables;
  std::set<std::string> files;
  std::set<std::string> folders;

  TrustStoreProbe probe() const {
    return {[this](const char* name) -> const char* {
              auto found = variables.find(name);
              return found == variables.end() ? nullptr : found->second.c_str();
            },
            [this](const std::string& path) { return files.count(path) > 0; },
            [this](const std::string& path) { return folders.count(path) > 0; }};
  }
};

TEST(TrustStore, FindsWhatEachDistributionKeeps) {
  const struct {
    const char* system;
    FakeSystem fake;
    TrustStore expected;
  } cases[] = {
      {"Debian",
       {{}, {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/cert.pem"}, {"/etc/ssl/certs"}},
       {"/etc/ssl/certs/ca-certificates.crt", ""}},
      {"Fedora",
       {{},
        {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
        {"/etc/pki/tls/certs", "/etc/ssl/certs"}},
       {"/etc/pki/tls/certs/ca-bundle.crt", ""}},
      {"openSUSE",
       {{}, {"/var/lib/ca-certificates/ca-bundle.pem"}, {"/etc/ssl/certs"}},
       {"/var/lib/ca-certificates/ca-bundle.pem", ""}},
      {"Alpine without ca-certificates",
       {{}, {"/etc/ssl/cert.pem"}, {"/etc/ssl/certs"}},
       {"/etc/ssl/cert.pem", ""}},
      {"a folder of hashed certificates only",
       {{}, {}, {"/etc/pki/tls/certs"}},
       {"", "/etc/pki/tls/certs"}},
      {"none at all", {}, {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    TrustStore store = findTrustStore(c.fake.probe());
    EXPECT_EQ(store.file, c.expected.file);
    EXPECT_EQ(store.folder, c.expected.folder);
    EXPECT_EQ(store.found(), c.expected.found());
  }
}

TEST(TrustStore, TheTlsLibrarysVariablesNameTheStoreAlone) {
  FakeSystem fake{{}, {"/etc/ssl/certs/ca-certificates.crt"}, {"/etc/ssl/certs"}};
  const struct {
    std::map<std::string, std::string> variables;
    TrustStore expected;
  } cases[] = {
      {{{"SSL_CERT_FILE", "/opt/corp/ca.pem"}}, {"/opt/corp/ca.pem", ""}},
      {{{"SSL_CERT_DIR", "/opt/corp/certs:/etc/ssl/certs"}},
       {"", "/opt/corp/certs:/etc/ssl/certs"}},
      {{{"SSL_CERT_FILE", "/a.pem"}, {"SSL_CERT_DIR", "/b"}}, {"/a.pem", "/b"}},
      // Set but empty counts as not set, as in the TLS library.
      {{{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ""}}, {"/etc/ssl/certs/ca-certificates.crt", ""}},
  };
  for (const auto& c : cases) {
    fake.variables = c.variables;
    TrustStore store = findTrustStore(fake.probe());
    SCOPED_TRACE(store.file + " | " + store.folder);
    EXPECT_EQ(store.file, c.expected.file);
    EXPECT_EQ(store.folder, c.expected.folder);
  }
}

}  // namespace
}  // namespace ruvo::http
