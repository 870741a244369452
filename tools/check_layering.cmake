# The layering of the modules: a source of src/ includes its own module and
# the modules below it, never one above or beside it, and the tool's code
# never includes the test support. From the bottom up:
#
#   0  calendar, platform
#   1  satdb
#   2  sheets, backup
#   3  driver, elements
#
# A module's unit tests (src/MODULE/*_test.cpp) may use what their module
# may, and the test support whose every module they may use: a support
# header reaches the modules it and its own .cpp include, and those of the
# support headers they include. The end-to-end tests, the fuzz target, the
# benchmark and tools/ use whatever they test and are not checked. The
# check reads includes; the libraries the build links (each module's DEPS
# and TEST_DEPS, tests/support/CMakeLists.txt) keep to the same lines.
#
#   cmake -DSOURCE_DIR=<the tree> -P tools/check_layering.cmake
#
# Names each offending include and fails; otherwise says how many sources
# it read.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layering.cmake: give -DSOURCE_DIR=<the tree>")
endif()

set(rank_calendar 0)
set(rank_platform 0)
set(rank_satdb 1)
set(rank_sheets 2)
set(rank_backup 2)
set(rank_driver 3)
set(rank_elements 3)
set(modules calendar platform satdb sheets backup driver elements)

set(failures "")

# Every folder of src/ is a module with its place in the layering.
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*)
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY ${SOURCE_DIR}/src/${folder} AND NOT folder IN_LIST modules)
    string(APPEND failures "  src/${folder} is a module without a place in the layering\n")
  endif()
endforeach()

# The modules that `module`'s sources may include: its own and those ranked
# below it.
function(allowed_modules module out)
  set(allowed ${module})
  foreach(other IN LISTS modules)
    if(rank_${other} LESS rank_${module})
      list(APPEND allowed ${other})
    endif()
  endforeach()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# The first path component of each quoted or angled include of `file`.
function(included_paths file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(paths "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" path "${line}")
    list(APPEND paths "${path}")
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# The module an include path names ("satdb/record.h": satdb), "support"
# for the test support, or nothing for a system or a local header.
function(module_of path out)
  string(REGEX MATCH "^[a-z_]+/" first "${path}")
  string(REPLACE "/" "" first "${first}")
  if(first IN_LIST modules OR first STREQUAL "support")
    set(${out} ${first} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The modules a support header reaches, into reach_<stem>: its own includes
# and its .cpp's, and through each support header they include, what that
# one reaches.
set(support_dir ${SOURCE_DIR}/tests/support)
function(support_reach stem)
  if(DEFINED reach_${stem})
    return()
  endif()
  # Marked before the walk, so that headers including each other end.
  set(reach_${stem} "" PARENT_SCOPE)
  set(reach_${stem} "")
  set(reached "")
  foreach(file IN ITEMS ${support_dir}/${stem}.h ${support_dir}/${stem}.cpp)
    if(NOT EXISTS ${file})
      continue()
    endif()
    included_paths(${file} paths)
    foreach(path IN LISTS paths)
      module_of("${path}" module)
      if(module STREQUAL "support")
        string(REGEX REPLACE "^support/(.*)\\.h$" "\\1" other "${path}")
        if(NOT other STREQUAL stem)
          support_reach(${other})
          list(APPEND reached ${reach_${other}})
        endif()
      elseif(module)
        list(APPEND reached ${module})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES reached)
  set(reach_${stem} "${reached}" PARENT_SCOPE)
endfunction()

set(read 0)
foreach(module IN LISTS modules)
  allowed_modules(${module} allowed)
  string(REPLACE ";" ", " allowed_text "${allowed}")
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/${module}/*.h
       ${SOURCE_DIR}/src/${module}/*.cpp ${SOURCE_DIR}/src/${module}/*.c)
  foreach(source IN LISTS sources)
    math(EXPR read "${read} + 1")
    set(is_test FALSE)
    if(source MATCHES "_test\\.cpp$")
      set(is_test TRUE)
    endif()
    included_paths(${SOURCE_DIR}/${source} paths)
    foreach(path IN LISTS paths)
      if(path MATCHES "(^|/)\\.\\.(/|$)")
        string(APPEND failures "  ${source} includes \"${path}\": a path out of its folder\n")
        continue()
      endif()
      module_of("${path}" used)
      if(NOT used)
        continue()
      endif()
      if(used STREQUAL "support")
        if(NOT is_test)
          string(APPEND failures
                 "  ${source} includes \"${path}\": the tool's code uses no test support\n")
          continue()
        endif()
        string(REGEX REPLACE "^support/(.*)\\.h$" "\\1" stem "${path}")
        support_reach(${stem})
        foreach(reached IN LISTS reach_${stem})
          if(NOT reached IN_LIST allowed)
            string(APPEND failures "  ${source} includes \"${path}\", which reaches ${reached}:"
                   " the tests of ${module} may use ${allowed_text}\n")
          endif()
        endforeach()
      elseif(NOT used IN_LIST allowed)
        string(APPEND failures
               "  ${source} includes \"${path}\": ${module} may use ${allowed_text}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes against the layering of the modules"
                      " (calendar and platform, then satdb, then sheets and backup,"
                      " then driver and elements):\n${failures}")
endif()
message(STATUS "Layering: the ${read} sources of src/ include no module above or beside"
               " their own")
