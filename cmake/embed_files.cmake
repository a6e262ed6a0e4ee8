# SPDX-License-Identifier: MIT
# Builds files into the program: writes a C++ source whose function FUNCTION
# (in namespace quill, declared in HEADER) returns the files' bytes, in the
# order given. Run as a script:
#   cmake -DOUTPUT=out.cpp -DHEADER=app/x.h -DFUNCTION=name -DFILES=a|b|c -P embed_files.cmake

foreach(required OUTPUT HEADER FUNCTION FILES)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "embed_files.cmake needs -D${required}=...")
  endif()
endforeach()
string(REPLACE "|" ";" files "${FILES}")

set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS files)
  file(READ "${file}" hex HEX)
  if(hex STREQUAL "")
    message(FATAL_ERROR "embed_files.cmake: ${file} is empty or missing")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes to a line keeps the source readable in an editor.
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  get_filename_component(name "${file}" NAME)
  string(APPEND arrays "// ${name}\nconst std::uint8_t file${index}[] = {\n    ${bytes}\n};\n")
  string(APPEND entries "        {file${index}, sizeof file${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Generated at build time by cmake/embed_files.cmake: do not edit.

#include \"${HEADER}\"

namespace quill {
namespace {

${arrays}
}  // namespace

const std::vector<EmbeddedFile>& ${FUNCTION}() {
    static const std::vector<EmbeddedFile> files = {
${entries}    };
    return files;
}

}  // namespace quill
")
# Only a change rewrites the file, so an unchanged icon rebuilds nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" before)
  if(before STREQUAL source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
