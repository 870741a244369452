# Every test command README.md gives runs at least one test: each
# `build/check/<program> --gtest_filter='<patterns>'` is asked, in the build
# BUILD_DIR, for the tests each of its patterns names (--gtest_list_tests),
# and a pattern that names none fails.
file(READ ${README} text)
string(REGEX MATCHALL "build/check/[^ `']+ --gtest_filter='[^']*'" commands "${text}")
if(NOT commands)
  message(FATAL_ERROR "${README} gives no test command")
endif()
set(failures "")
foreach(command IN LISTS commands)
  string(REGEX REPLACE "^build/check/([^ ]+) .*$" "\\1" program "${command}")
  string(REGEX REPLACE "^.*--gtest_filter='([^']*)'$" "\\1" filter "${command}")
  string(REPLACE ":" ";" patterns "${filter}")
  foreach(pattern IN LISTS patterns)
    execute_process(COMMAND ${BUILD_DIR}/${program} --gtest_filter=${pattern}
                            --gtest_list_tests
                    OUTPUT_VARIABLE listed ERROR_VARIABLE listed RESULT_VARIABLE code)
    # The listing gives each suite at the start of a line, each test under
    # it indented by two blanks.
    if(NOT code EQUAL 0 OR NOT listed MATCHES "\n  [^ \n]")
      string(APPEND failures "  ${program} --gtest_filter='${pattern}' runs no test\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "Test commands of README.md that run no test:\n${failures}")
endif()
list(LENGTH commands count)
message(STATUS "${count} test commands of README.md each run tests")
