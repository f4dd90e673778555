#include "http/trust_store.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "http/trust_anchors.h"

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

// Both halves, as OpenSSL's defaults: the bundle file and the hashed folder beside it.
TEST(TrustStore, FindsWhatEachDistributionKeeps) {
  const struct {
    const char* system;
    FakeSystem fake;
    TrustStore expected;
  } cases[] = {
      {"Debian",
       {{}, {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/cert.pem"}, {"/etc/ssl/certs"}},
       {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs"}},
      {"Fedora",
       {{},
        {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
        {"/etc/pki/tls/certs", "/etc/ssl/certs", "/etc/pki/ca-trust/extracted/pem/directory-hash"}},
       {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/pki/ca-trust/extracted/pem/directory-hash"}},
      {"RHEL 7",
       {{}, {"/etc/pki/tls/certs/ca-bundle.crt"}, {"/etc/pki/tls/certs"}},
       {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/pki/tls/certs"}},
      {"openSUSE",
       {{}, {"/var/lib/ca-certificates/ca-bundle.pem"}, {"/var/lib/ca-certificates/pem"}},
       {"/var/lib/ca-certificates/ca-bundle.pem", "/var/lib/ca-certificates/pem"}},
      {"Alpine without ca-certificates",
       {{}, {"/etc/ssl/cert.pem"}, {}},
       {"/etc/ssl/cert.pem", ""}},
      {"a folder of hashed certificates only",
       {{}, {}, {"/etc/ssl/certs"}},
       {"", "/etc/ssl/certs"}},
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

// Each variable replaces its own half only; one that names nothing empties its half and leaves the
// other as it was.
TEST(TrustStore, EachVariableReplacesItsOwnHalf) {
  FakeSystem fake{{},
                  {"/etc/ssl/certs/ca-certificates.crt", "/opt/corp/ca.pem"},
                  {"/etc/ssl/certs", "/opt/corp/certs", "/opt/empty"}};
  const std::string bundle = "/etc/ssl/certs/ca-certificates.crt";
  const std::string folder = "/etc/ssl/certs";
  const struct {
    std::map<std::string, std::string> variables;
    TrustStore expected;
  } cases[] = {
      {{{"SSL_CERT_FILE", "/opt/corp/ca.pem"}}, {"/opt/corp/ca.pem", folder}},
      {{{"SSL_CERT_DIR", "/opt/empty"}}, {bundle, "/opt/empty"}},
      {{{"SSL_CERT_DIR", "/opt/corp/certs:/etc/ssl/certs"}},
       {bundle, "/opt/corp/certs:/etc/ssl/certs"}},
      {{{"SSL_CERT_DIR", "/nowhere:/opt/corp/certs"}}, {bundle, "/nowhere:/opt/corp/certs"}},
      {{{"SSL_CERT_FILE", "/opt/corp/ca.pem"}, {"SSL_CERT_DIR", "/opt/corp/certs"}},
       {"/opt/corp/ca.pem", "/opt/corp/certs"}},
      {{{"SSL_CERT_FILE", "/nowhere.pem"}}, {"", folder}},
      {{{"SSL_CERT_DIR", "/nowhere"}}, {bundle, ""}},
      {{{"SSL_CERT_FILE", "/etc/ssl/certs"}}, {"", folder}},  // a folder is no file
      // Set but empty counts as not set, as in the TLS library.
      {{{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ""}}, {bundle, folder}},
  };
  for (const auto& c : cases) {
    fake.variables = c.variables;
    TrustStore store = findTrustStore(fake.probe());
    SCOPED_TRACE(store.file + " | " + store.folder);
    EXPECT_EQ(store.file, c.expected.file);
    EXPECT_EQ(store.folder, c.expected.folder);
  }
}

TEST(TrustAnchors, TheFolderFirstAndTheBundleOnDemand) {
  const struct {
    std::string bundle, folder;
    TrustAnchors expected;
  } cases[] = {
      {"/b.pem", "/certs", {"", "/certs", "/b.pem"}},
      {"", "/certs", {"", "/certs", ""}},
      // Without a folder to look in first, the bundle is what there is.
      {"/b.pem", "", {"/b.pem", "", ""}},
      {"", "", {"", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle + " | " + c.folder);
    const TrustAnchors anchors = onDemandAnchors(c.bundle, c.folder);
    EXPECT_EQ(anchors.file, c.expected.file);
    EXPECT_EQ(anchors.folder, c.expected.folder);
    EXPECT_EQ(anchors.onDemand, c.expected.onDemand);
  }
}

}  // namespace
}  // namespace ruvo::http
