# nlohmann's headers are the host's: they are plain C++ and the same on every system. Only that
# folder is put on the include path, never the host's /usr/include, for a build whose target is
# another system or another C library. Sets RUVO_JSON.
find_path(RUVO_HOST_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-include)
file(CREATE_LINK ${RUVO_HOST_JSON_DIR}/nlohmann ${CMAKE_BINARY_DIR}/host-include/nlohmann SYMBOLIC)
add_library(ruvo_json INTERFACE)
target_include_directories(ruvo_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/host-include)
set(RUVO_JSON ruvo_json)
