# The layering check against the tree and against plants in a copy of it:
# the tree as it is passes; each include planted below against the layering
# fails the check, which names the planting source and the include; a
# planted include that the layering allows passes.
#
#   cmake -DSOURCE_DIR=<the tree> -DWORK_DIR=<a scratch folder> -P tools/check_layering_test.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR OR NOT WORK_DIR)
  message(FATAL_ERROR "check_layering_test.cmake: give -DSOURCE_DIR and -DWORK_DIR")
endif()

set(check ${CMAKE_CURRENT_LIST_DIR}/check_layering.cmake)
set(copy ${WORK_DIR}/tree)
set(failures "")

# Runs the check on the copy; `code` and `said` take its exit code and output.
function(run_check code said)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${copy} -P ${check}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${code} ${result} PARENT_SCOPE)
  set(${said} "${output}" PARENT_SCOPE)
endfunction()

# What the check reads: the modules and the test support.
file(REMOVE_RECURSE ${copy})
file(MAKE_DIRECTORY ${copy}/tests)
file(COPY ${SOURCE_DIR}/src DESTINATION ${copy})
file(COPY ${SOURCE_DIR}/tests/support DESTINATION ${copy}/tests)

run_check(code said)
if(NOT code EQUAL 0)
  string(APPEND failures "the tree fails the check:\n${said}\n")
endif()

# Each case: the source, the line planted at its end, and what the check must
# say of it ("" where the include is allowed and the check passes).
set(cases
    "src/satdb/record.cpp|#include \"sheets/element_sheet.h\"|src/satdb/record.cpp includes \"sheets/element_sheet.h\": satdb may use satdb, calendar, platform"
    "src/calendar/text.cpp|#include \"platform/platform.h\"|src/calendar/text.cpp includes \"platform/platform.h\": calendar may use calendar"
    "src/platform/name_match.cpp|#include <satdb/record.h>|src/platform/name_match.cpp includes \"satdb/record.h\": platform may use platform"
    "src/backup/rotation.h|#include \"sheets/element_sheet.h\"|src/backup/rotation.h includes \"sheets/element_sheet.h\": backup may use backup, calendar, platform, satdb"
    "src/elements/input.cpp|#include \"driver/run.h\"|src/elements/input.cpp includes \"driver/run.h\": elements may use elements"
    "src/driver/run.cpp|#include \"elements/import_run.h\"|src/driver/run.cpp includes \"elements/import_run.h\": driver may use driver"
    "src/satdb/selection.cpp|#include \"../driver/run.h\"|src/satdb/selection.cpp includes \"../driver/run.h\": a path out of its folder"
    "src/sheets/real_text.cpp|#include \"support/texts.h\"|src/sheets/real_text.cpp includes \"support/texts.h\": the tool's code uses no test support"
    "src/elements/catalog_table_test.cpp|#include \"support/fault_sweep.h\"|src/elements/catalog_table_test.cpp includes \"support/fault_sweep.h\", which reaches driver"
    "src/satdb/record_test.cpp|#include \"support/elements.h\"|src/satdb/record_test.cpp includes \"support/elements.h\", which reaches elements"
    "src/extra/extra.cpp|#include \"calendar/text.h\"|src/extra is a module without a place in the layering"
    "src/elements/input.cpp|#include \"backup/rotation.h\"|"
    "src/driver/run_test.cpp|#include \"support/fault_sweep.h\"|")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 source)
  list(GET fields 1 planted)
  list(LENGTH fields count)
  set(expected "")
  if(count GREATER 2)
    list(GET fields 2 expected)
  endif()
  set(kept "")
  set(existed FALSE)
  if(EXISTS ${copy}/${source})
    set(existed TRUE)
    file(READ ${copy}/${source} kept)
  endif()
  file(WRITE ${copy}/${source} "${kept}${planted}\n")
  run_check(code said)
  if(existed)
    file(WRITE ${copy}/${source} "${kept}")
  else()
    get_filename_component(folder ${copy}/${source} DIRECTORY)
    file(REMOVE_RECURSE ${folder})
  endif()
  # The check wraps no line of its list; the text it says is one line.
  if(expected STREQUAL "")
    if(NOT code EQUAL 0)
      string(APPEND failures "${planted} in ${source} is allowed, yet the check fails:\n${said}\n")
    endif()
  else()
    string(FIND "${said}" "${expected}" at)
    if(code EQUAL 0 OR at EQUAL -1)
      string(APPEND failures
             "${planted} in ${source}: exit ${code}, not a failure saying\n  ${expected}\n"
             "the check said:\n${said}\n")
    endif()
  endif()
endforeach()

file(REMOVE_RECURSE ${copy})
if(failures)
  message(FATAL_ERROR "The layering check:\n${failures}")
endif()
list(LENGTH cases count)
message(STATUS "The layering check passes on the tree and judges ${count} plantings right")
