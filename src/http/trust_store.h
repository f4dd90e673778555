#pragma once
// Where a binary that carries its own TLS library finds the certificate authorities it trusts.
// A system's libcurl knows where its own distribution keeps them; ours, linked into one binary that
// runs on every distribution, must look for them: the bundle file or folder that the system has,
// unless the user named one with the TLS library's own variables, SSL_CERT_FILE and SSL_CERT_DIR.

#include <functional>
#include <string>

namespace ruvo::http {

struct TrustStore {
  std::string file;    ///< a PEM bundle; "" for none
  std::string folder;  ///< a folder of hashed certificates (a list split by ':'); "" for none
  bool found() const { return !file.empty() || !folder.empty(); }
};

struct TrustStoreProbe {
  std::function<const char*(const char* name)> environment;
  std::function<bool(const std::string& path)> isFile;
  std::function<bool(const std::string& path)> isFolder;
};

/// SSL_CERT_FILE and SSL_CERT_DIR, where either is set and not empty, and nothing else; otherwise
/// the first bundle file that the known distributions keep, or failing that the first such folder.
TrustStore findTrustStore(const TrustStoreProbe& probe);

/// findTrustStore on this system, looked up once per process.
const TrustStore& systemTrustStore();

}  // namespace ruvo::http
