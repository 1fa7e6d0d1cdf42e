# Configure-time proof that a target calls its C libraries only through what their installed
# headers declare, so that it builds against any release of them and not only against one build
# that happens to export more.
#
# glyphon_forbid_local_c_declarations(<target>)
#   Fails when a source of <target> declares a C function itself (extern "C"): in C++ that is the
#   only way to call a function that no header declares.
#
# glyphon_check_declared_calls(<target> LIBRARY <imported target> HEADER <header> CALLS <regex>)
#   Collects every name matching <regex> that a source of <target> calls (the name followed by an
#   opening parenthesis) and compiles and links a C program that includes <header> alone and takes
#   the address of each that is not a macro, with implicit declarations as errors. Fails naming them when the header
#   does not declare one of them or the library does not export it.
include(CheckSourceCompiles)

# The sources of a target as written by hand: those generated at build time (data, such as the
# page's files) are left out.
function(_glyphon_target_sources target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(paths)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" OUTPUT_VARIABLE path)
    get_source_file_property(generated "${path}" TARGET_DIRECTORY ${target} GENERATED)
    if(NOT generated)
      list(APPEND paths "${path}")
    endif()
  endforeach()
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

function(glyphon_forbid_local_c_declarations target)
  _glyphon_target_sources(${target} sources)
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "extern[ \t]+\"C\"")
    if(lines)
      message(FATAL_ERROR "${source} declares a C function itself (${lines}); ${target} may call only "
                          "what the installed headers of its libraries declare")
    endif()
  endforeach()
endfunction()

function(glyphon_check_declared_calls target)
  cmake_parse_arguments(ARG "" "LIBRARY;HEADER;CALLS" "" ${ARGN})
  _glyphon_target_sources(${target} sources)
  set(names)
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "(${ARG_CALLS})[ \t]*\\(")
    foreach(line IN LISTS lines)
      string(REGEX MATCHALL "(${ARG_CALLS})[ \t]*\\(" calls "${line}")
      foreach(call IN LISTS calls)
        string(REGEX REPLACE "[ \t]*\\($" "" name "${call}")
        list(APPEND names ${name})
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  if(NOT names)
    message(FATAL_ERROR "${target} calls nothing of ${ARG_HEADER}; drop its check")
  endif()

  set(probe "#include <${ARG_HEADER}>\nint main(void)\n{\n")
  foreach(name IN LISTS names)
    string(APPEND probe "#ifndef ${name}\n    (void)&${name};\n#endif\n")
  endforeach()
  string(APPEND probe "    return 0;\n}\n")
  # One cache entry per list of names, so that a new call is checked at the next configure.
  string(MD5 key "${ARG_HEADER};${names}")
  string(MAKE_C_IDENTIFIER "GLYPHON_DECLARED_${target}_${ARG_HEADER}_${key}" result)
  set(CMAKE_REQUIRED_LIBRARIES ${ARG_LIBRARY})
  if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
    set(CMAKE_REQUIRED_FLAGS "-Werror=implicit-function-declaration")
  endif()
  set(CMAKE_REQUIRED_QUIET ON)
  check_source_compiles(C "${probe}" ${result})
  if(NOT ${result})
    unset(${result} CACHE)
    message(FATAL_ERROR "${target} calls functions that ${ARG_HEADER} does not declare or ${ARG_LIBRARY} does not "
                        "export; among: ${names}")
  endif()
  list(LENGTH names count)
  message(STATUS "${target}: the ${count} functions it calls through ${ARG_HEADER} are declared there")
endfunction()
