# Writes the C++ source that holds the page's files (cmake -P):
#   -DROOT=<the folder of index.html>  -DFILES=<paths relative to ROOT, |-separated>  -DOUTPUT=<.cpp>
# index.html is served at "/", page/NAME at "/page/NAME"; each with its content type and a strong
# entity tag from its SHA-256.
set(_types_html "text/html; charset=utf-8")
set(_types_css "text/css; charset=utf-8")
set(_types_js "text/javascript; charset=utf-8")
set(_types_mjs "text/javascript; charset=utf-8")
set(_types_svg "image/svg+xml; charset=utf-8")
set(_types_png "image/png")
set(_types_ico "image/x-icon")
set(_types_json "application/json; charset=utf-8")
set(_types_txt "text/plain; charset=utf-8")

string(REPLACE "|" ";" FILES "${FILES}")
set(_arrays "")
set(_entries "")
set(_index 0)
list(SORT FILES)
# index.html first.
list(REMOVE_ITEM FILES "index.html")
list(PREPEND FILES "index.html")
foreach(_file IN LISTS FILES)
  string(REGEX MATCH "[^.]+$" _extension "${_file}")
  string(TOLOWER "${_extension}" _extension)
  if(NOT DEFINED _types_${_extension})
    message(FATAL_ERROR "EmbedPage: no content type known for ${_file}")
  endif()
  if(_file STREQUAL "index.html")
    set(_path "/")
  elseif(_file MATCHES "^page/[A-Za-z0-9._-]+$")
    set(_path "/${_file}")
  else()
    message(FATAL_ERROR "EmbedPage: ${_file} is neither index.html nor a file right in page/")
  endif()
  file(READ "${ROOT}/${_file}" _hex HEX)
  if(_hex STREQUAL "")
    message(FATAL_ERROR "EmbedPage: ${_file} is empty")
  endif()
  file(SHA256 "${ROOT}/${_file}" _hash)
  string(SUBSTRING "${_hash}" 0 32 _tag)
  string(LENGTH "${_hex}" _hex_length)
  math(EXPR _bytes "${_hex_length} / 2")
  # Sixteen bytes a line.
  set(_chars "")
  set(_at 0)
  while(_at LESS _hex_length)
    string(SUBSTRING "${_hex}" ${_at} 32 _line)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "char(0x\\1)," _line "${_line}")
    string(APPEND _chars "    ${_line}\n")
    math(EXPR _at "${_at} + 32")
  endwhile()
  string(APPEND _arrays "// ${_file}, ${_bytes} bytes\nconstexpr char kFile${_index}[] = {\n${_chars}};\n\n")
  string(APPEND _entries "    {\"${_path}\", \"${_types_${_extension}}\", std::string_view(kFile${_index}, ${_bytes}), \"\\\"${_tag}\\\"\"},\n")
  math(EXPR _index "${_index} + 1")
endforeach()

file(WRITE "${OUTPUT}.new" "// Written by EmbedPage.cmake from the page's files at build time: do not edit.
#include \"chartd/web/PageAssets.h\"

namespace chartd {
namespace {

${_arrays}constexpr EmbeddedPageFile kFiles[] = {
${_entries}};

}  // namespace

std::span<const EmbeddedPageFile> embeddedPageFiles()
{
    return kFiles;
}

}  // namespace chartd
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
