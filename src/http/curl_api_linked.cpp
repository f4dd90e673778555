#include "http/curl_api.h"

#if RUVO_OPENSSL_LINKED
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#endif

namespace ruvo::http {
namespace {

// The all-in-one Linux binary links libcurl with OpenSSL; the Windows one with Schannel, the
// system's, which has no such calls.
const OpensslApi* linkedOpenssl() {
#if RUVO_OPENSSL_LINKED
  // The same functions under opaque types: the calling convention of a pointer is the same.
  static const OpensslApi api{
      reinterpret_cast<decltype(OpensslApi::ssl_ctx_set_info_callback)>(&SSL_CTX_set_info_callback),
      reinterpret_cast<decltype(OpensslApi::ssl_ctx_set_cert_verify_callback)>(
          &SSL_CTX_set_cert_verify_callback),
      reinterpret_cast<decltype(OpensslApi::x509_verify_cert)>(&X509_verify_cert),
      reinterpret_cast<decltype(OpensslApi::x509_store_ctx_get0_store)>(&X509_STORE_CTX_get0_store),
      reinterpret_cast<decltype(OpensslApi::x509_store_ctx_set0_verified_chain)>(
          &X509_STORE_CTX_set0_verified_chain),
      reinterpret_cast<decltype(OpensslApi::x509_store_ctx_set_error)>(&X509_STORE_CTX_set_error),
      reinterpret_cast<decltype(OpensslApi::x509_store_load_locations)>(&X509_STORE_load_locations),
      &ERR_set_mark,
      &ERR_pop_to_mark,
  };
  return &api;
#else
  return nullptr;
#endif
}

}  // namespace

const CurlApi* curlApi() {
  static const CurlApi api{
      &curl_global_init,       &curl_easy_init,           &curl_easy_cleanup,
      &curl_easy_setopt,       &curl_easy_getinfo,        &curl_easy_strerror,
      &curl_easy_option_by_id, &curl_version_info,        &curl_slist_append,
      &curl_slist_free_all,    &curl_multi_init,          &curl_multi_setopt,
      &curl_multi_add_handle,  &curl_multi_remove_handle, &curl_multi_perform,
      &curl_multi_poll,        &curl_multi_info_read,     &curl_multi_strerror,
      linkedOpenssl(),
  };
  return &api;
}

}  // namespace ruvo::http
