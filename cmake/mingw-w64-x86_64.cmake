# Cross-building for 64-bit Windows with mingw-w64 (posix threads).
#
# With TARNWELL_WINDOWS_DEPS_DIR (a CMake variable or the environment variable of that name)
# naming the folder that scripts/build-windows-deps fills, the toolkit, QCoro and OpenSSL built
# for Windows are found there; the host's own Qt tools (moc, rcc, uic) do the code generation.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

if(NOT TARNWELL_WINDOWS_DEPS_DIR AND DEFINED ENV{TARNWELL_WINDOWS_DEPS_DIR})
  set(TARNWELL_WINDOWS_DEPS_DIR $ENV{TARNWELL_WINDOWS_DEPS_DIR})
endif()
# try_compile projects read this file again: hand the folder on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNWELL_WINDOWS_DEPS_DIR)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(TARNWELL_WINDOWS_DEPS_DIR)
  list(APPEND CMAKE_FIND_ROOT_PATH
    ${TARNWELL_WINDOWS_DEPS_DIR}/qt6-win ${TARNWELL_WINDOWS_DEPS_DIR}/deps ${TARNWELL_WINDOWS_DEPS_DIR}/deps/openssl)
  list(APPEND CMAKE_PREFIX_PATH
    ${TARNWELL_WINDOWS_DEPS_DIR}/qt6-win ${TARNWELL_WINDOWS_DEPS_DIR}/deps ${TARNWELL_WINDOWS_DEPS_DIR}/deps/openssl)
  set(QT_HOST_PATH /usr CACHE PATH "")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
