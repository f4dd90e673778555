#pragma once
// The few OpenSSL functions the HTTP layer calls itself, on the TLS objects libcurl hands it: taken
// from the OpenSSL that libcurl runs on (found beside the loaded libcurl, or linked with it). Its
// types stay opaque here, so no OpenSSL header is needed to build. Only http/ includes this header.

namespace ruvo::http {

struct OpensslApi {
  void (*ssl_ctx_set_info_callback)(void* sslCtx,
                                    void (*callback)(const void* ssl, int where, int ret));
  /// Replaces the check of the peer's chain by `callback`, which returns 1 to accept it.
  void (*ssl_ctx_set_cert_verify_callback)(void* sslCtx, int (*callback)(void* storeCtx, void* arg),
                                           void* arg);
  int (*x509_verify_cert)(void* storeCtx);
  void* (*x509_store_ctx_get0_store)(void* storeCtx);
  /// With nullptr: forgets the chain a check built, so the same context can check again.
  void (*x509_store_ctx_set0_verified_chain)(void* storeCtx, void* chain);
  void (*x509_store_ctx_set_error)(void* storeCtx, int error);
  int (*x509_store_load_locations)(void* store, const char* file, const char* folder);
  int (*err_set_mark)();
  int (*err_pop_to_mark)();
};

}  // namespace ruvo::http
