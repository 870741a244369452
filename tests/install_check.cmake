# Installs the build into PREFIX and checks what a user gets there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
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

find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff is missing (Debian package groff-base)")
endif()
execute_process(COMMAND ${GROFF} -man -ww -z ${page} RESULT_VARIABLE rendered
                ERROR_VARIABLE warnings)
if(NOT rendered EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "the manual page does not render cleanly:\n${warnings}")
endif()
foreach(section "EXIT STATUS" "LINUX MAPPING" "SATEL.BAK" "203" "255")
  file(READ ${page} text)
  string(FIND "${text}" "${section}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the manual page lacks ${section}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
