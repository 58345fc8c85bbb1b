# The Windows host: cross-built with mingw-w64 into build/.../windows as a project of its own, and
# tested under Wine by ctest.
include(ExternalProject)

add_executable(make_ico host/windows/make_ico.c)
set(windows_icon ${CMAKE_BINARY_DIR}/windows_icon/app_icon.ico)
add_custom_command(
  OUTPUT ${windows_icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/windows_icon
  COMMAND render_svg ${CMAKE_SOURCE_DIR}/app/assets/images/logo.svg ${CMAKE_BINARY_DIR}/windows_icon/icon.png 256 256
  COMMAND make_ico ${CMAKE_BINARY_DIR}/windows_icon/icon.png ${windows_icon}
  DEPENDS render_svg make_ico ${CMAKE_SOURCE_DIR}/app/assets/images/logo.svg
  COMMENT "Making the Windows program icon"
  VERBATIM)
add_custom_target(windows_icon ALL DEPENDS ${windows_icon})

ExternalProject_Add(windows_host
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/host/windows
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DTARNWELL_ICON=${windows_icon}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target all host_tests resources_test print_arguments
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  DEPENDS windows_icon)

if(TARNWELL_BUILD_TESTS)
  add_test(NAME WindowsHostUnderWine
    COMMAND ${CMAKE_SOURCE_DIR}/host/windows/tests/run_under_wine.sh ${CMAKE_BINARY_DIR}/windows)
  set_tests_properties(WindowsHostUnderWine PROPERTIES TIMEOUT 900)
endif()
