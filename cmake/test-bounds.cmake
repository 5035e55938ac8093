# Read by ctest in each test folder after the tests were discovered
# (TEST_INCLUDE_FILES, added by morvelin_test): every test whose cost in
# tests/ctest-costs.txt (seconds, as an earlier run of the suite on a quiet
# machine measured it) is past 30 s carries a TIMEOUT of its own of ten
# times that cost, room for a machine ten times as loaded (a load of 160
# on 16 cores); the others keep the run's bound (scripts/test: 300 s), ten
# times 30 s. A test the file does not name keeps the run's bound.
set(morvelin_costs "")
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/../tests/ctest-costs.txt")
  file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../tests/ctest-costs.txt" morvelin_costs
    REGEX "^[^ ]+ [0-9]+ [0-9]+(\\.[0-9]+)?$")
endif()
foreach(line IN LISTS morvelin_costs)
  string(REGEX MATCH "^([^ ]+) [0-9]+ ([0-9]+)" _ "${line}")
  set(name "${CMAKE_MATCH_1}")
  math(EXPR bound "(${CMAKE_MATCH_2} + 1) * 10")
  if(bound GREATER 300)
    set_tests_properties("${name}" PROPERTIES TIMEOUT ${bound})
  endif()
endforeach()
