#pragma once
// Where TLS connections find the certificate authorities they trust, without reading all of them on
// every run. A system's bundle holds some 150 certificates, and OpenSSL parses every one of them
// before it checks a single chain: most of what a one-shot answer costs. The hashed folder beside
// the bundle holds the same certificates, a file for each subject, which OpenSSL reads only when a
// chain names that subject as an issuer. So each connection is given the folder, and the bundle is
// read only where the folder cannot vouch for a chain: a check that fails is made once more with
// the bundle added. What is trusted is the bundle and the folder together, as before.

#include <string>

namespace ruvo::http {

/// A trust store as libcurl is given it.
struct TrustAnchors {
  std::string file;    ///< CAINFO: a PEM bundle read whole on every connection; "" for none
  std::string folder;  ///< CAPATH: hashed folders (split by ':'), read by subject; "" for none
  /// A PEM bundle read only when a chain fails its check against the folder; "" for none.
  std::string onDemand;
};

/// How a bundle and a folder are given to libcurl: the folder, and the bundle on demand; the
/// bundle as it is where there is no folder to look in first.
TrustAnchors onDemandAnchors(const std::string& bundle, const std::string& folder);

/// The anchors this process gives libcurl, chosen once; nullptr where libcurl keeps its own (its
/// TLS library is not OpenSSL, or it cannot say what its own are). The all-in-one binary takes
/// the store it found on this system (systemTrustStore()); a build on the system's libcurl takes
/// the bundle and folder that libcurl was built to use.
const TrustAnchors* trustAnchors();

/// Makes an OpenSSL SSL_CTX check each chain against its store and, where that fails, once more
/// with `anchors.onDemand` added to the store. Nothing where that is "" or TLS is not OpenSSL.
/// `anchors` must live as long as the SSL_CTX.
void checkChainsOnDemand(void* sslCtx, const TrustAnchors& anchors);

}  // namespace ruvo::http
