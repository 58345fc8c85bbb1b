# The Windows build: this same tree configured again with the mingw-w64 toolchain into
# build/.../windows (cmake/WindowsTree.cmake), and its tests under Wine. The real program needs the
# toolkit for Windows from scripts/build-windows-deps (which scripts/build and scripts/test run);
# without it only the host and its stand-in engine are built, and the real program's test fails
# with what to do.
include(ExternalProject)

set(default_deps_dir "$ENV{TARNWELL_WINDOWS_DEPS_DIR}")
if(NOT default_deps_dir)
  set(default_deps_dir "$ENV{HOME}/.cache/tarnwell/windows-deps")
endif()
set(TARNWELL_WINDOWS_DEPS_DIR "${default_deps_dir}" CACHE PATH
    "The Windows toolkit, QCoro and OpenSSL, as scripts/build-windows-deps leaves them")
set(default_curl_dir "$ENV{TARNWELL_WINDOWS_CURL_DIR}")
if(NOT default_curl_dir)
  set(default_curl_dir "$ENV{HOME}/.cache/tarnwell/windows-curl")
endif()
set(TARNWELL_WINDOWS_CURL_DIR "${default_curl_dir}" CACHE PATH
    "libcurl for Windows, as scripts/build-windows-deps leaves it")
if(EXISTS ${TARNWELL_WINDOWS_DEPS_DIR}/.ready AND EXISTS ${TARNWELL_WINDOWS_CURL_DIR}/.ready)
  set(windows_real ON)
else()
  set(windows_real OFF)
  message(WARNING "No Windows dependencies in ${TARNWELL_WINDOWS_DEPS_DIR}: the real Windows program is not "
                  "built and its test fails. Run scripts/build-windows-deps (seconds from the prebuilt archive "
                  "in ../shared/windows-deps, about 35 minutes from source), then build again.")
endif()

add_executable(make_ico host/windows/make_ico.cpp)
target_link_libraries(make_ico PRIVATE Qt6::Gui Qt6::Svg tarnwell_warnings)
set(windows_icon ${CMAKE_BINARY_DIR}/windows_icon/app_icon.ico)
add_custom_command(
  OUTPUT ${windows_icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/windows_icon
  COMMAND make_ico ${CMAKE_SOURCE_DIR}/app/assets/images/logo.svg ${windows_icon}
  DEPENDS make_ico ${CMAKE_SOURCE_DIR}/app/assets/images/logo.svg
  COMMENT "Making the Windows program icon"
  VERBATIM)
add_custom_target(windows_icon ALL DEPENDS ${windows_icon})

set(windows_dir ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(windows_build
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${windows_dir}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DTARNWELL_WINDOWS_DEPS_DIR=${TARNWELL_WINDOWS_DEPS_DIR}
    -DTARNWELL_WINDOWS_CURL_DIR=${TARNWELL_WINDOWS_CURL_DIR}
    -DTARNWELL_WARNINGS_AS_ERRORS=${TARNWELL_WARNINGS_AS_ERRORS}
    -DTARNWELL_ICON=${windows_icon}
    -DTARNWELL_ASSETS_DIR=${TARNWELL_BUNDLE_DIR}/data/vellum_assets
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 2
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  DEPENDS windows_icon app_assets)

if(TARNWELL_BUILD_TESTS)
  add_test(NAME WindowsHostUnderWine
    COMMAND ${CMAKE_SOURCE_DIR}/host/windows/tests/run_under_wine.sh ${windows_dir}/host-tests)
  set_tests_properties(WindowsHostUnderWine PROPERTIES TIMEOUT 900)
  add_test(NAME WindowsProgramUnderWine
    COMMAND ${CMAKE_SOURCE_DIR}/host/windows/tests/program_under_wine.sh ${CMAKE_BINARY_DIR} ${windows_dir})
  set_tests_properties(WindowsProgramUnderWine PROPERTIES TIMEOUT 600)
  add_test(NAME WindowsCliUnderWine
    COMMAND ${CMAKE_SOURCE_DIR}/host/windows/tests/cli_under_wine.sh ${CMAKE_BINARY_DIR} ${windows_dir})
  set_tests_properties(WindowsCliUnderWine PROPERTIES TIMEOUT 600)
  add_test(NAME WindowsInstallerUnderWine
    COMMAND ${CMAKE_SOURCE_DIR}/host/windows/tests/installer_under_wine.sh ${CMAKE_BINARY_DIR} ${windows_dir})
  set_tests_properties(WindowsInstallerUnderWine PROPERTIES TIMEOUT 600)
endif()
