#include "http/curl_api.h"

namespace ruvo::http {

const CurlApi* curlApi() {
  static const CurlApi api{
      &curl_global_init,
      &curl_easy_init,
      &curl_easy_cleanup,
      &curl_easy_setopt,
      &curl_easy_getinfo,
      &curl_easy_strerror,
      &curl_easy_option_by_id,
      &curl_version_info,
      &curl_slist_append,
      &curl_slist_free_all,
      &curl_multi_init,
      &curl_multi_setopt,
      &curl_multi_add_handle,
      &curl_multi_remove_handle,
      &curl_multi_perform,
      &curl_multi_poll,
      &curl_multi_info_read,
      &curl_multi_strerror,
      nullptr,  // ssl_ctx_set_info_callback: this build's TLS is the system's, not OpenSSL
  };
  return &api;
}

}  // namespace ruvo::http
