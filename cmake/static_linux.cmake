# An all-in-one Linux binary, for the release tarballs: libcurl with its TLS library (OpenSSL) and
# resolver (c-ares), libedit with its terminfo reader, and zlib, all from the prefix that
# scripts/static-deps builds from Debian's source packages; glibc and the C++ runtime are linked in
# as well. Nothing is loaded at run time, so one file runs on every distribution of its processor.
# Included by CMakeLists.txt before any target, when RUVO_STATIC_DEPS names that prefix.

foreach(library curl nghttp2 ssl crypto cares z edit tinfo)
  if(NOT EXISTS ${RUVO_STATIC_DEPS}/lib/lib${library}.a)
    message(FATAL_ERROR "RUVO_STATIC_DEPS: no lib${library}.a in ${RUVO_STATIC_DEPS}/lib "
      "(make the prefix with scripts/static-deps)")
  endif()
endforeach()

set(RUVO_CURL_LINKED ON)
set(RUVO_LIBEDIT_LINKED ON)

set(deps ${RUVO_STATIC_DEPS}/lib)
add_library(ruvo_curl INTERFACE)
target_include_directories(ruvo_curl SYSTEM INTERFACE ${RUVO_STATIC_DEPS}/include)
# RUVO_OPENSSL_LINKED: the HTTP layer reaches OpenSSL too (src/http/openssl_api.h).
target_compile_definitions(ruvo_curl INTERFACE CURL_STATICLIB RUVO_OPENSSL_LINKED=1)
target_link_libraries(ruvo_curl INTERFACE ${deps}/libcurl.a ${deps}/libnghttp2.a ${deps}/libssl.a
  ${deps}/libcrypto.a ${deps}/libcares.a ${deps}/libz.a)
set(RUVO_CURL_LIBRARY ruvo_curl)

add_library(ruvo_libedit INTERFACE)
target_include_directories(ruvo_libedit SYSTEM INTERFACE ${RUVO_STATIC_DEPS}/include)
target_link_libraries(ruvo_libedit INTERFACE ${deps}/libedit.a ${deps}/libtinfo.a)
set(RUVO_LIBEDIT_LIBRARY ruvo_libedit)

set(RUVO_ZLIB ${deps}/libz.a)
include(cmake/host_json.cmake)

# No distribution's certificate store is known to our OpenSSL: the binary looks for the one it runs
# on (src/http/trust_store.h).
add_compile_definitions(RUVO_TRUST_SEARCH=1)
add_link_options(-static -Wl,--gc-sections)

# glibc's name lookups through NSS, which nothing in the binary uses, replaced by ones that find
# nothing (src/platform/static_name_lookup.cpp): its objects, and the linker's warnings about them,
# stay out.
add_library(ruvo_static_name_lookup OBJECT src/platform/static_name_lookup.cpp)
target_link_libraries(ruvo_curl INTERFACE $<TARGET_OBJECTS:ruvo_static_name_lookup>)
