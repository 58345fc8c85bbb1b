# The Windows build of this tree, cross-built with mingw-w64: the host and the stand-in engine
# of its tests always; the real engine, the application library and the link-opening plug-in
# where the toolkit for Windows is there (scripts/build-windows-deps, TARNWELL_WINDOWS_DEPS_DIR).
# What only Linux has stays out: tarnwell serve (POSIX files and sockets), the desktop portal over DBus,
# SVG rendering (the Linux build makes the assets), the Linux host and the Linux tests.
enable_language(RC)
add_compile_definitions(UNICODE _UNICODE NOMINMAX)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${TARNWELL_BUNDLE_DIR})

set(TARNWELL_ICON "" CACHE FILEPATH "The program icon (ICO of 16 to 256 pixels), made by the Linux build")
set(TARNWELL_ASSETS_DIR "" CACHE PATH "The application's assets (data/vellum_assets), made by the Linux build")

# The program's icon, version information (from the project's version) and manifest, linked into
# TARGET's exe: one resource file from host/windows/program_resources.rc.in per program.
function(tarnwell_windows_resources target internal_name description)
  set(program_file ${target}.exe)
  set(program_internal_name "${internal_name}")
  set(program_description "${description}")
  set(program_manifest ${CMAKE_SOURCE_DIR}/host/windows/program.manifest)
  set(resources ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${CMAKE_SOURCE_DIR}/host/windows/program_resources.rc.in ${resources} @ONLY)
  set_source_files_properties(${resources} PROPERTIES OBJECT_DEPENDS "${program_manifest};${TARNWELL_ICON}")
  target_sources(${target} PRIVATE ${resources})
endfunction()

find_package(Qt6 6.4 QUIET COMPONENTS Core Gui Widgets Concurrent)
find_package(CURL CONFIG QUIET)
if(Qt6_FOUND AND CURL_FOUND)
  set(TARNWELL_WINDOWS_REAL ON)
else()
  set(TARNWELL_WINDOWS_REAL OFF)
  message(WARNING "No toolkit for Windows in TARNWELL_WINDOWS_DEPS_DIR='${TARNWELL_WINDOWS_DEPS_DIR}': "
                  "building the Windows host with its stand-in engine only. Run scripts/build-windows-deps.")
endif()

add_subdirectory(host/windows/stand_in_engine)

if(TARNWELL_WINDOWS_REAL)
  find_package(QCoro6 REQUIRED COMPONENTS Core)
  qcoro_enable_coroutines()
  find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
  # The static library needs the system's socket and certificate libraries.
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32)
  # The JSON library is headers only: take the host's, and nothing else of /usr/include.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-headers)
  file(CREATE_LINK /usr/include/nlohmann ${CMAKE_BINARY_DIR}/host-headers/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${CMAKE_BINARY_DIR}/host-headers)

  add_subdirectory(engine)
  set(TARNWELL_ENGINE_LIBRARY vellum_engine)
else()
  set(TARNWELL_ENGINE_LIBRARY stand_in_engine)
endif()

add_subdirectory(plugins/link_opener)
if(TARNWELL_WINDOWS_REAL)
  add_subdirectory(app)
  add_subdirectory(cli)
  include(cmake/WindowsBundle.cmake)
endif()
add_subdirectory(host/windows)
