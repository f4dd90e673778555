# The Windows test run, under wine: the portable unit tests as unit_tests.exe, then the end-to-end
# suite against ruvo.exe from a native build of its own. Included by CMakeLists.txt.

# One wineserver serves the whole run.
add_test(NAME wine_server_start COMMAND ${RUVO_WINE_RUNNER} ${RUVO_WINE_PREFIX} --start)
add_test(NAME wine_server_stop COMMAND ${RUVO_WINE_RUNNER} ${RUVO_WINE_PREFIX} --stop)
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine_server)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server)

gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 120 TEST_PREFIX "windows."
  PROPERTIES FIXTURES_REQUIRED wine_server)

add_executable(wine_launcher tests/wine/launcher.cpp)
target_link_options(wine_launcher PRIVATE -municode)

# The wrapper that the end-to-end suite runs as its binary.
set(RUVO_WINE_HOME ${CMAKE_BINARY_DIR}/wine/home)
file(MAKE_DIRECTORY ${RUVO_WINE_HOME})
file(READ tests/wine/ruvo-under-wine.in RUVO_WRAPPER)
string(REPLACE "@WINE_HOME@" "${RUVO_WINE_HOME}" RUVO_WRAPPER "${RUVO_WRAPPER}")
string(REPLACE "@RUNNER@" "${RUVO_WINE_RUNNER}" RUVO_WRAPPER "${RUVO_WRAPPER}")
string(REPLACE "@PREFIX@" "${RUVO_WINE_PREFIX}" RUVO_WRAPPER "${RUVO_WRAPPER}")
string(REPLACE "@LAUNCHER@" "$<TARGET_FILE:wine_launcher>" RUVO_WRAPPER "${RUVO_WRAPPER}")
# The launcher starts it from inside wine, so by its Windows path.
string(REPLACE "/" "\\" RUVO_EXE_WINDOWS_PATH "Z:${CMAKE_BINARY_DIR}/ruvo.exe")
string(REPLACE "@RUVO@" "${RUVO_EXE_WINDOWS_PATH}" RUVO_WRAPPER "${RUVO_WRAPPER}")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/ruvo-under-wine CONTENT "${RUVO_WRAPPER}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
  WORLD_EXECUTE)

# The end-to-end suite is POSIX code: a native build of it, made with the host's compiler, or one
# made already (RUVO_E2E_SUITE, e.g. the Linux build's build/e2e_tests), which is then only listed.
include(ExternalProject)
if(RUVO_E2E_SUITE)
  set(RUVO_NATIVE_E2E_BUILD BUILD_COMMAND ${CMAKE_COMMAND} -E true)
else()
  set(RUVO_NATIVE_E2E_BUILD BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target e2e_tests)
endif()
ExternalProject_Add(native_e2e
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/native
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DRUVO_SERVICE_HOST=${RUVO_SERVICE_HOST}
    -DRUVO_E2E_TARGET_BINARY=${CMAKE_BINARY_DIR}/ruvo-under-wine
    -DRUVO_E2E_TARGET_SYSTEM=windows
    -DRUVO_E2E_SUITE=${RUVO_E2E_SUITE}
  ${RUVO_NATIVE_E2E_BUILD}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  DEPENDS ruvo wine_launcher)

# Its tests join this build's test run; the file exists once the native build has been made.
set(RUVO_NATIVE_TESTS ${CMAKE_BINARY_DIR}/native/CTestTestfile.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/native_e2e_tests.cmake
  "if(EXISTS \"${RUVO_NATIVE_TESTS}\")\n  include(\"${RUVO_NATIVE_TESTS}\")\nendif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/native_e2e_tests.cmake)

# ruvo.exe's version resource and manifest, read as Windows reads them.
add_executable(exe_resources tests/wine/exe_resources.cpp)
target_link_libraries(exe_resources PRIVATE version)
target_link_options(exe_resources PRIVATE -municode)
add_test(NAME windows.ruvo_exe_resources
  COMMAND exe_resources ${RUVO_EXE_WINDOWS_PATH} ${PROJECT_VERSION})
set_tests_properties(windows.ruvo_exe_resources PROPERTIES FIXTURES_REQUIRED wine_server)
