# Read by ctest once the end-to-end tests are discovered (a TEST_INCLUDE_FILES entry): the tests
# that share state outside their own process hold a lock of that state, so that however many tests
# ctest runs at once, no two of them use it together. Under wine, the Windows proxy settings are one
# registry value of the whole prefix, which each of these tests sets while its ruvo.exe runs.
foreach(test IN LISTS e2e_tests_TESTS)
  if(test MATCHES "(^|\\.)Windows(Proxy|SetupScript)Test\\.")
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK windows_proxy_settings)
  endif()
endforeach()
