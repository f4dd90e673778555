# Cross-compiling for 64-bit ARM Linux with Debian's cross toolchain (crossbuild-essential-arm64)
# against the arm64 libraries installed beside the host's (multiarch: dpkg --add-architecture
# arm64, then libcurl4-openssl-dev:arm64 and the others). They live in the same root as the
# host's, in /usr/lib/aarch64-linux-gnu and /usr/include/aarch64-linux-gnu, so the root is / and
# the architecture's own folders are what keep the host's libraries out.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(RUVO_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${RUVO_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${RUVO_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${RUVO_CROSS_TRIPLET})

set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the arm64 .pc files (libedit, libcurl, zlib) and the architecture-free ones,
# never the host's: Debian has no aarch64-linux-gnu-pkg-config wrapper without extra packages.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${RUVO_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Lets CMake run what it builds (try_run, tests added with add_test) on this machine.
find_program(RUVO_QEMU_AARCH64 qemu-aarch64-static)
if(RUVO_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RUVO_QEMU_AARCH64})
endif()
