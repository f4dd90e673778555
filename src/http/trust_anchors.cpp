#include "http/trust_anchors.h"

#include <memory>

#include "http/curl_api.h"
#include "http/trust_store.h"

namespace ruvo::http {
namespace {

constexpr int kVerified = 0;  // X509_V_OK

#if !RUVO_TRUST_SEARCH
// The bundle and folder this libcurl was built to use, as it reports them.
std::unique_ptr<TrustAnchors> libcurlDefaults() {
  const CurlApi* curl = curlApi();
  if (curl == nullptr || curl->openssl == nullptr) return nullptr;
  CURL* handle = curl->easy_init();
  if (handle == nullptr) return nullptr;
  const char* file = nullptr;
  const char* folder = nullptr;
  const bool known = curl->easy_getinfo(handle, CURLINFO_CAINFO, &file) == CURLE_OK &&
                     curl->easy_getinfo(handle, CURLINFO_CAPATH, &folder) == CURLE_OK;
  auto anchors = known ? std::make_unique<TrustAnchors>(onDemandAnchors(
                             file != nullptr ? file : "", folder != nullptr ? folder : ""))
                       : nullptr;
  curl->easy_cleanup(handle);
  return anchors;
}
#endif

std::unique_ptr<TrustAnchors> chooseAnchors() {
#if RUVO_TRUST_SEARCH
  if (curlApi() == nullptr || curlApi()->openssl == nullptr) return nullptr;
  const TrustStore& store = systemTrustStore();
  return std::make_unique<TrustAnchors>(onDemandAnchors(store.file, store.folder));
#else
  return libcurlDefaults();
#endif
}

// Called by OpenSSL in place of its own check of the peer's chain. The first check's errors are
// dropped from OpenSSL's queue whatever the outcome, so that a chain accepted at the second check
// leaves nothing behind that the rest of the handshake would take for a failure of its own.
int checkChain(void* storeCtx, void* arg) {
  const OpensslApi& ssl = *curlApi()->openssl;
  const auto& bundle = *static_cast<const std::string*>(arg);
  ssl.err_set_mark();
  bool accepted = ssl.x509_verify_cert(storeCtx) > 0;
  if (!accepted && ssl.x509_store_load_locations(ssl.x509_store_ctx_get0_store(storeCtx),
                                                 bundle.c_str(), nullptr) == 1) {
    ssl.x509_store_ctx_set0_verified_chain(storeCtx, nullptr);
    ssl.x509_store_ctx_set_error(storeCtx, kVerified);
    accepted = ssl.x509_verify_cert(storeCtx) > 0;
  }
  ssl.err_pop_to_mark();
  return accepted ? 1 : 0;
}

}  // namespace

TrustAnchors onDemandAnchors(const std::string& bundle, const std::string& folder) {
  if (folder.empty()) return {bundle, "", ""};
  return {"", folder, bundle};
}

const TrustAnchors* trustAnchors() {
  static const std::unique_ptr<TrustAnchors> anchors = chooseAnchors();
  return anchors.get();
}

void checkChainsOnDemand(void* sslCtx, const TrustAnchors& anchors) {
  const OpensslApi* ssl = curlApi()->openssl;
  if (ssl == nullptr || anchors.onDemand.empty()) return;
  ssl->ssl_ctx_set_cert_verify_callback(sslCtx, &checkChain,
                                        const_cast<std::string*>(&anchors.onDemand));
}

}  // namespace ruvo::http
