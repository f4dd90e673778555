/*
 * Finds libcurl at run time and fills a table of function pointers from it. The first curlApi()
 * call runs load(), which opens the library, looks up the names and tries the OpenSSL functions
 * through the same handle. One missing libcurl function makes the whole result nullptr, while
 * missing OpenSSL functions only leave that part out.
 */
#include "http/curl_api.h"

#include <dlfcn.h>

namespace ruvo::http {
namespace {

// Fn is deduced from the field, so the cast follows the type declared there. dlsym knows only the
// name: nothing checks that name and field belong together, so keep the pairs right by hand.
template <typename Fn>
bool resolve(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(::dlsym(library, name));
  return fn != nullptr;
}

// Searched in libcurl's own dependencies: all of them, or none where its TLS library is not
// OpenSSL.
const OpensslApi* loadOpenssl(void* library) {
  static OpensslApi api;
  // The chain stops at the first name not found and leaves the later fields null, so the table may
  // be handed out only when `ok` is true.
  const bool ok =
      resolve(library, "SSL_CTX_set_info_callback", api.ssl_ctx_set_info_callback) &&
      resolve(library, "SSL_CTX_set_cert_verify_callback", api.ssl_ctx_set_cert_verify_callback) &&
      resolve(library, "X509_verify_cert", api.x509_verify_cert) &&
      resolve(library, "X509_STORE_CTX_get0_store", api.x509_store_ctx_get0_store) &&
      resolve(library, "X509_STORE_CTX_set0_verified_chain",
              api.x509_store_ctx_set0_verified_chain) &&
      resolve(library, "X509_STORE_CTX_set_error", api.x509_store_ctx_set_error) &&
      resolve(library, "X509_STORE_load_locations", api.x509_store_load_locations) &&
      resolve(library, "ERR_set_mark", api.err_set_mark) &&
      resolve(library, "ERR_pop_to_mark", api.err_pop_to_mark);
  return ok ? &api : nullptr;
}

const CurlApi* load() {
  // RTLD_LOCAL keeps libcurl's symbols out of the lookups of libraries loaded later. The handle is
  // never closed, which keeps the stored pointers valid.
  void* library = ::dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static CurlApi api;
  const bool ok = resolve(library, "curl_global_init", api.global_init) &&
                  resolve(library, "curl_easy_init", api.easy_init) &&
                  resolve(library, "curl_easy_cleanup", api.easy_cleanup) &&
                  resolve(library, "curl_easy_setopt", api.easy_setopt) &&
                  resolve(library, "curl_easy_getinfo", api.easy_getinfo) &&
                  resolve(library, "curl_easy_strerror", api.easy_strerror) &&
                  resolve(library, "curl_easy_option_by_id", api.easy_option_by_id) &&
                  resolve(library, "curl_version_info", api.version_info) &&
                  resolve(library, "curl_slist_append", api.slist_append) &&
                  resolve(library, "curl_slist_free_all", api.slist_free_all) &&
                  resolve(library, "curl_multi_init", api.multi_init) &&
                  resolve(library, "curl_multi_setopt", api.multi_setopt) &&
                  resolve(library, "curl_multi_add_handle", api.multi_add_handle) &&
                  resolve(library, "curl_multi_remove_handle", api.multi_remove_handle) &&
                  resolve(library, "curl_multi_perform", api.multi_perform) &&
                  resolve(library, "curl_multi_poll", api.multi_poll) &&
                  resolve(library, "curl_multi_info_read", api.multi_info_read) &&
                  resolve(library, "curl_multi_strerror", api.multi_strerror);
  api.openssl = loadOpenssl(library);
  return ok ? &api : nullptr;
}

}  // namespace

const CurlApi* curlApi() {
  // A local static is initialised once, even when several threads arrive together. A failure is
  // kept as well: after nullptr, loading is not tried again.
  static const CurlApi* const api = load();
  return api;
}

}  // namespace ruvo::http
