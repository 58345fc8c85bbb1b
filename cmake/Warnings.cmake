# Shared warning flags and Qt defines: every target of ours links this, the Windows host, its
# stand-in engine and the fuzzers included. With TARNWELL_WARNINGS_AS_ERRORS (on in the presets that
# the build and test commands use) any warning fails the build.
option(TARNWELL_WARNINGS_AS_ERRORS "Fail the build on any compiler warning" OFF)
add_library(tarnwell_warnings INTERFACE)
target_compile_options(tarnwell_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wimplicit-fallthrough>
  # GCC 12 misfires on the JSON library's inlined iterators
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-dangling-pointer>
  $<$<BOOL:${TARNWELL_WARNINGS_AS_ERRORS}>:-Werror>)
target_compile_definitions(tarnwell_warnings INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)
