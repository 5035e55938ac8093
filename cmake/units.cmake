# Included by the top CMakeLists.txt; tests/tree_checks/units_test.cmake
# runs it on a table of its own.

# morvelin_units(<var> <source> <count> [ROWS <file> <regex>]): <source>
# compiled as <count> units side by side, for a table whose rows cost more
# than one unit should hold. Writes <stem>_unit<N>.cpp (N = 0 .. count-1) in
# the build folder; each compiles <source> with MORVELIN_UNIT defined as N and
# MORVELIN_UNITS as <count>, and the source keeps the N-th share of its
# table's rows, consecutive rows (UnitOfRow, src/core/table_units.h: the row
# at place p of r is held by unit p * count / r). Appends the units to <var>.
# The count is the only number written by hand: a row added anywhere moves
# the shares' edges, never the balance.
#
# A source that cannot pick its rows by their place itself names the table
# with ROWS: <file> holds one row per line that <regex> matches, its first
# group the row's name, and each unit defines MORVELIN_UNIT_HOLDS_<name> as 1
# for its rows and 0 for the others. The file is read again when it changes.
function(morvelin_units var source count)
  cmake_parse_arguments(U "" "" "ROWS" ${ARGN})
  get_filename_component(abs ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH inc ${CMAKE_SOURCE_DIR}/src ${abs})
  get_filename_component(stem ${source} NAME_WE)
  set(names "")
  if(U_ROWS)
    list(GET U_ROWS 0 table)
    list(GET U_ROWS 1 regex)
    get_filename_component(table ${table} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT CMAKE_SCRIPT_MODE_FILE)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
    endif()
    file(STRINGS ${table} lines REGEX "${regex}")
    foreach(line ${lines})
      string(REGEX MATCH "${regex}" row "${line}")
      if(row)
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(NOT names)
      message(FATAL_ERROR "morvelin_units: no row of ${table} matches ${regex}")
    endif()
  endif()
  list(LENGTH names rows)
  set(units ${${var}})
  math(EXPR last "${count} - 1")
  foreach(n RANGE ${last})
    set(holds "")
    set(place 0)
    foreach(name ${names})
      math(EXPR at "${place} * ${count} / ${rows}")
      if(at EQUAL n)
        string(APPEND holds "#define MORVELIN_UNIT_HOLDS_${name} 1\n")
      else()
        string(APPEND holds "#define MORVELIN_UNIT_HOLDS_${name} 0\n")
      endif()
      math(EXPR place "${place} + 1")
    endforeach()
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${stem}_unit${n}.cpp)
    # Written only when its text changes, so configuring again rebuilds nothing.
    file(CONFIGURE OUTPUT ${unit} CONTENT
      "// Written by morvelin_units: ${inc} for share ${n} of ${count} of its table's rows.
#define MORVELIN_UNIT ${n}
#define MORVELIN_UNITS ${count}
${holds}#include \"${inc}\"
" @ONLY)
    list(APPEND units ${unit})
  endforeach()
  set(${var} ${units} PARENT_SCOPE)
endfunction()
