#pragma once
// libcurl's entry points, bound one of two ways, chosen by the build (RUVO_CURL_LINKED):
// - loaded on first use (curl_api.cpp): linking the system's libcurl would load it and its own
//   dozens of libraries (TLS, HTTP/2, IDN, LDAP, ...) at every start, a few milliseconds that
//   commands without a request (the usage text, the settings commands) never need;
// - linked (curl_api_linked.cpp): a static libcurl built into the program, where the system has
//   none to load (Windows) or the program carries its own (the all-in-one Linux binary).
// Only http/ includes this header.

#include <curl/curl.h>

#include "http/openssl_api.h"

namespace ruvo::http {

/// The libcurl entry points the HTTP layer uses, under their own names.
struct CurlApi {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  const curl_easyoption* (*easy_option_by_id)(CURLoption);
  curl_version_info_data* (*version_info)(CURLversion);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int* running);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned, int timeoutMs, int* ready);
  CURLMsg* (*multi_info_read)(CURLM*, int* left);
  const char* (*multi_strerror)(CURLMcode);
  /// The OpenSSL libcurl runs on; nullptr when its TLS library is another (Schannel in the
  /// Windows build).
  const OpensslApi* openssl;
};

/// The library's entry points, or nullptr when libcurl cannot be loaded. Loaded once per process,
/// never unloaded.
const CurlApi* curlApi();

}  // namespace ruvo::http
