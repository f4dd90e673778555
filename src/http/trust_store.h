#pragma once
// Where a binary that carries its own TLS library finds the certificate authorities it trusts.
// A system's libcurl knows where its own distribution keeps them; ours, linked into one binary that
// runs on every distribution, must look for them. As OpenSSL's own defaults, it trusts two halves
// together: a bundle file and a folder of hashed certificates, where the system has them.
// SSL_CERT_FILE replaces the file and SSL_CERT_DIR the folder, each only its own half; one that
// names nothing leaves that half empty and the other as it was.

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

/// The file: SSL_CERT_FILE where it is set and not empty, else the first bundle file that the known
/// distributions keep. The folder: SSL_CERT_DIR likewise, else the first of their hashed folders.
/// A variable that names no file (no folder) leaves its half empty.
TrustStore findTrustStore(const TrustStoreProbe& probe);

/// findTrustStore on this system, looked up once per process.
const TrustStore& systemTrustStore();

}  // namespace ruvo::http
