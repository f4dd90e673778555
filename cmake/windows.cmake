# Windows: ruvo.exe cross-built with mingw-w64 (cmake/mingw-w64-x86_64.cmake), one file with no DLLs
# beside it, tested under wine. Included by CMakeLists.txt before any target.

# libcurl, static, from Debian's own source packages; built once per machine and cached.
execute_process(
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows-curl
  OUTPUT_VARIABLE RUVO_WINDOWS_CURL_OUT
  RESULT_VARIABLE RUVO_WINDOWS_CURL_RESULT
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT RUVO_WINDOWS_CURL_RESULT EQUAL 0)
  message(FATAL_ERROR "scripts/windows-curl failed: no libcurl for Windows")
endif()
string(REGEX REPLACE ".*\n" "" RUVO_WINDOWS_CURL "${RUVO_WINDOWS_CURL_OUT}")
message(STATUS "libcurl for Windows: ${RUVO_WINDOWS_CURL}")

find_library(RUVO_WINDOWS_ZLIB NAMES libz.a REQUIRED)
add_library(ruvo_curl INTERFACE)
target_include_directories(ruvo_curl INTERFACE ${RUVO_WINDOWS_CURL}/include)
target_compile_definitions(ruvo_curl INTERFACE CURL_STATICLIB)
target_link_libraries(ruvo_curl INTERFACE
  ${RUVO_WINDOWS_CURL}/lib/libcurl.a ${RUVO_WINDOWS_CURL}/lib/libnghttp2.a ${RUVO_WINDOWS_ZLIB}
  ws2_32 secur32 crypt32 bcrypt advapi32)
set(RUVO_CURL_LIBRARY ruvo_curl)

include(cmake/host_json.cmake)

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# One file: the C++ runtime, libgcc and winpthread go inside the executable. No time stamp in the
# header, so the same sources give the same bytes.
add_link_options(-static -Wl,--no-insert-timestamp)
# windres, for ruvo.exe's version resource and manifest.
enable_language(RC)

if(RUVO_TESTS)
  # Debian ships GoogleTest's sources; built here with the cross compiler.
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  # Tests run under wine, in a prefix of this build's own. The runner also starts and stops the
  # wineserver that serves the whole test run (tests/wine/run).
  find_program(RUVO_WINE wine REQUIRED)
  set(RUVO_WINE_RUNNER ${CMAKE_SOURCE_DIR}/tests/wine/run)
  set(RUVO_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine/prefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RUVO_WINE_RUNNER} ${RUVO_WINE_PREFIX})
endif()
