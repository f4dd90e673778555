#pragma once
// libcurl, loaded on first use. Linking it directly would load it and its own dozens of libraries
// (TLS, HTTP/2, IDN, LDAP, ...) at every start, a few milliseconds that commands without a request
// (the usage text, the settings commands) never need. Only http/ includes this header.

#include <curl/curl.h>

namespace ruvo::http {

/// The libcurl entry points the HTTP layer uses, under their own names.
struct CurlApi {
  CURLcode (*global_init)(long flags);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
  CURLSHcode (*share_cleanup)(CURLSH*);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_perform)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  const curl_easyoption* (*easy_option_by_id)(CURLoption);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

/// The loaded library's entry points, or nullptr when libcurl cannot be loaded. Loaded once per
/// process, never unloaded.
const CurlApi* curlApi();

}  // namespace ruvo::http
