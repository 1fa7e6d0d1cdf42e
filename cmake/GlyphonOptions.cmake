# One INTERFACE target carries the language standard, warnings and sanitizer flags.
# Every target of the project links it PRIVATE; nothing is set directory-wide.
add_library(glyphon_options INTERFACE)

target_compile_features(glyphon_options INTERFACE cxx_std_20)
target_compile_options(glyphon_options INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion>
  $<$<CXX_COMPILER_ID:MSVC>:/W4 /utf-8>)

if(GLYPHON_SANITIZE)
  target_compile_options(glyphon_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(glyphon_options INTERFACE -fsanitize=address,undefined)
endif()

if(GLYPHON_SANITIZE_THREAD)
  if(GLYPHON_SANITIZE)
    message(FATAL_ERROR "GLYPHON_SANITIZE_THREAD and GLYPHON_SANITIZE cannot be combined")
  endif()
  target_compile_options(glyphon_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(glyphon_options INTERFACE -fsanitize=thread)
endif()

# Coverage instrumentation for libFuzzer on every library the fuzz targets link.
if(GLYPHON_BUILD_FUZZERS)
  target_compile_options(glyphon_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
