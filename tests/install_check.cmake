# Checks what a user gets from an installation under PREFIX: a stripped tool
# that runs, and a manual page that renders without a warning.
#
#   cmake -DPREFIX=dir [-DBUILD_DIR=build] -P install_check.cmake
#
# With BUILD_DIR, the build is first installed into a fresh PREFIX the way
# `make install` installs it (stripped), and PREFIX is removed at the end.
if(BUILD_DIR)
  file(REMOVE_RECURSE ${PREFIX})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                          --strip
                  RESULT_VARIABLE installed OUTPUT_QUIET)
  if(NOT installed EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${installed}")
  endif()
endif()

set(tool ${PREFIX}/bin/orbcull)
set(page ${PREFIX}/share/man/man1/orbcull.1)
foreach(path ${tool} ${page})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

# Without arguments the installed tool shows its usage text and ends with 255.
execute_process(COMMAND ${tool} INPUT_FILE /dev/null RESULT_VARIABLE code OUTPUT_VARIABLE out)
if(NOT code EQUAL 255 OR NOT out MATCHES "Syntax:  ORBCULL path months")
  message(FATAL_ERROR "installed tool: exit ${code}, output:\n${out}")
endif()

# Stripped: neither a symbol table nor debug information is left.
find_program(READELF readelf)
if(NOT READELF)
  message(FATAL_ERROR "readelf is missing (Debian package binutils)")
endif()
execute_process(COMMAND ${READELF} -S -W ${tool} RESULT_VARIABLE read
                OUTPUT_VARIABLE sections ERROR_VARIABLE read_errors)
if(NOT read EQUAL 0 OR NOT sections MATCHES "\\.text")
  message(FATAL_ERROR "readelf cannot read ${tool}:\n${read_errors}")
endif()
if(sections MATCHES "\\.symtab" OR sections MATCHES "\\.debug_")
  message(FATAL_ERROR "the installed tool is not stripped:\n${sections}")
endif()

# Rendered as `man -l` renders it for a terminal, with every warning on.
find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff is missing (Debian package groff-base)")
endif()
execute_process(COMMAND ${GROFF} -man -ww -Tutf8 -z ${page} RESULT_VARIABLE rendered
                ERROR_VARIABLE warnings)
if(NOT rendered EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "the manual page does not render cleanly:\n${warnings}")
endif()
file(READ ${page} text)
# The footer of the page names the version the banner shows.
string(REGEX MATCH "Verifier (v[0-9.]+)" banner "${out}")
set(banner_version ${CMAKE_MATCH_1})
string(REGEX MATCH "\n\\.TH [^\n]*" title_line "\n${text}")
if(NOT banner_version OR NOT title_line MATCHES "\"orbcull ${banner_version}\"")
  message(FATAL_ERROR "the manual page's footer does not name the banner's version "
                      "${banner_version}:${title_line}")
endif()
foreach(section "EXIT STATUS" "LINUX MAPPING" "SATEL.BAK" "203" "255")
  string(FIND "${text}" "${section}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the manual page lacks ${section}")
  endif()
endforeach()

# The importer beside it: stripped, its version matching its page's footer,
# and a page (with the record layout as a table) that renders cleanly.
set(importer ${PREFIX}/bin/orbcull-import)
set(importer_page ${PREFIX}/share/man/man1/orbcull-import.1)
foreach(path ${importer} ${importer_page})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
execute_process(COMMAND ${importer} --version INPUT_FILE /dev/null RESULT_VARIABLE code
                OUTPUT_VARIABLE version)
if(NOT code EQUAL 0 OR NOT version MATCHES "^orbcull-import [0-9.]+\n$")
  message(FATAL_ERROR "installed importer: exit ${code}, output:\n${version}")
endif()
execute_process(COMMAND ${importer} INPUT_FILE /dev/null RESULT_VARIABLE code
                OUTPUT_QUIET ERROR_VARIABLE usage)
if(NOT code EQUAL 2 OR NOT usage MATCHES "orbcull-import --help")
  message(FATAL_ERROR "installed importer without arguments: exit ${code}:\n${usage}")
endif()
execute_process(COMMAND ${READELF} -S -W ${importer} OUTPUT_VARIABLE sections)
if(NOT sections MATCHES "\\.text" OR sections MATCHES "\\.symtab" OR
   sections MATCHES "\\.debug_")
  message(FATAL_ERROR "the installed importer is not stripped:\n${sections}")
endif()
execute_process(COMMAND ${GROFF} -t -man -ww -Tutf8 -z ${importer_page}
                RESULT_VARIABLE rendered ERROR_VARIABLE warnings)
if(NOT rendered EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "the importer's manual page does not render cleanly:\n${warnings}")
endif()
file(READ ${importer_page} text)
string(STRIP "${version}" version)
string(REGEX MATCH "\n\\.TH [^\n]*" title_line "\n${text}")
if(NOT title_line MATCHES "\"${version}\"")
  message(FATAL_ERROR "the importer's page does not name ${version}:${title_line}")
endif()
foreach(section "EXIT STATUS" "RECORD LAYOUT" "Offset|Size|Type|Field" "126|4|signed 32-bit"
        "203")
  string(FIND "${text}" "${section}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the importer's manual page lacks ${section}")
  endif()
endforeach()

if(BUILD_DIR)
  file(REMOVE_RECURSE ${PREFIX})
endif()
