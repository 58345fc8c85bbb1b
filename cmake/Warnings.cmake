# Shared warning flags: every target of ours links this.
add_library(tarnwell_warnings INTERFACE)
target_compile_options(tarnwell_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wimplicit-fallthrough
  -Wno-dangling-pointer) # GCC 12 misfires on the JSON library's inlined iterators
target_compile_definitions(tarnwell_warnings INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_KEYWORDS)
