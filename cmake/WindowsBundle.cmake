# The Windows program's folder as it ships (bundle/): the program and the engine, the toolkit's
# DLLs and the plug-ins it loads from beside the program (platforms/, styles/, imageformats/),
# QCoro, the compiler's runtime DLLs, libcurl's licence (it is linked in), and data/ with the
# application library and the assets the Linux build made.
set(deps ${TARNWELL_WINDOWS_DEPS_DIR})
set(runtime_dlls)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(path ${path} REALPATH)
  list(APPEND runtime_dlls ${path})
endforeach()

set(bundle_commands
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${deps}/qt6-win/bin/Qt6Core.dll ${deps}/qt6-win/bin/Qt6Gui.dll ${deps}/qt6-win/bin/Qt6Widgets.dll
    ${deps}/qt6-win/bin/Qt6Concurrent.dll ${deps}/deps/bin/libQCoro6Core.dll
    ${runtime_dlls} ${TARNWELL_BUNDLE_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNWELL_BUNDLE_DIR}/licenses
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TARNWELL_WINDOWS_CURL_DIR}/licenses/curl-COPYING.txt
    ${TARNWELL_BUNDLE_DIR}/licenses)
foreach(plugin platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll imageformats/qgif.dll
               imageformats/qico.dll)
  get_filename_component(folder ${plugin} DIRECTORY)
  list(APPEND bundle_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNWELL_BUNDLE_DIR}/${folder}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${deps}/qt6-win/plugins/${plugin} ${TARNWELL_BUNDLE_DIR}/${folder})
endforeach()
if(TARNWELL_ASSETS_DIR)
  # The colour emoji font of the Linux assets is a bitmap font (CBDT) that Windows' font engine
  # cannot draw: Windows has its own (Segoe UI Emoji), and Debian's outline emoji font (fonts-symbola,
  # free for any use) is the last fallback.
  find_file(TARNWELL_OUTLINE_EMOJI_FONT Symbola_hint.ttf PATHS /usr/share/fonts/truetype/ancient-scripts
            NO_CMAKE_FIND_ROOT_PATH REQUIRED DOC "The outline emoji font of the Windows program (Debian: fonts-symbola)")
  set(fonts_dir ${TARNWELL_BUNDLE_DIR}/data/vellum_assets/fonts)
  list(APPEND bundle_commands
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${TARNWELL_ASSETS_DIR} ${TARNWELL_BUNDLE_DIR}/data/vellum_assets
    COMMAND ${CMAKE_COMMAND} -E rm -f ${fonts_dir}/NotoColorEmoji.ttf
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TARNWELL_OUTLINE_EMOJI_FONT} ${fonts_dir}/Symbola.ttf
    COMMAND ${CMAKE_COMMAND} -E copy_if_different /usr/share/doc/fonts-symbola/copyright ${fonts_dir}/symbola-LICENSE.txt)
endif()
add_custom_target(windows_bundle ALL ${bundle_commands} VERBATIM)

# The shipped forms: package/tarnwell-VERSION-windows-x64.zip and ...-setup.exe (the installer).
find_program(MAKENSIS makensis REQUIRED)
set(package_dir ${CMAKE_BINARY_DIR}/package)
set(package_name tarnwell-${PROJECT_VERSION}-windows-x64)
add_custom_command(
  OUTPUT ${package_dir}/${package_name}.zip ${package_dir}/${package_name}-setup.exe
  COMMAND ${CMAKE_SOURCE_DIR}/host/windows/installer/package.sh ${TARNWELL_BUNDLE_DIR} ${deps} ${TARNWELL_ICON}
          ${PROJECT_VERSION} ${package_dir}
  DEPENDS windows_bundle tarnwell_software vellum_engine link_opener app tarnwell
          ${CMAKE_SOURCE_DIR}/host/windows/installer/package.sh ${CMAKE_SOURCE_DIR}/host/windows/installer/tarnwell.nsi
  COMMENT "Making ${package_name}.zip and its installer"
  VERBATIM)
add_custom_target(windows_package ALL DEPENDS ${package_dir}/${package_name}.zip)
