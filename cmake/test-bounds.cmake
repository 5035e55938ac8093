# Read by ctest in each test folder after the tests were discovered
# (TEST_INCLUDE_FILES, added by morvelin_test): every test whose cost in
# tests/ctest-costs.txt (seconds, as an earlier run of the suite on a quiet
# machine measured it) is past 30 s carries a TIMEOUT of its own of six
# times that cost, so that a hang is told well before the run's bound
# (scripts/test: 300 s), never past it, which the others keep. Six, not
# fewer: a test's time follows the machine's load (two runs of the suite
# side by side, each with as many tests at once as there are cores, make a
# test of a quiet 45 s take 90 s and more), and a bound is there to tell a
# hang, never a loaded machine. A test with a clock of its own (a wait for a process, a
# deadline) keeps it within this bound, so that it tells what hung first.
# A sanitizer's tree (several times slower) declares none: its tests keep
# its run's bound (scripts/sanitize). tests/ctest-costs.txt names only tests
# there are (TreeChecks.CostsNameOnlyTestsThereAre).
set(morvelin_run_bound 300)
set(morvelin_costs "")
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/../tests/ctest-costs.txt")
  file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../tests/ctest-costs.txt" morvelin_costs
    REGEX "^[^ ]+ [0-9]+ [0-9]+(\\.[0-9]+)?$")
endif()
foreach(line IN LISTS morvelin_costs)
  string(REGEX MATCH "^([^ ]+) [0-9]+ ([0-9]+)" _ "${line}")
  set(name "${CMAKE_MATCH_1}")
  if(CMAKE_MATCH_2 LESS 30)
    continue()
  endif()
  math(EXPR bound "(${CMAKE_MATCH_2} + 1) * 6")
  if(bound GREATER morvelin_run_bound)
    set(bound ${morvelin_run_bound})
  endif()
  set_tests_properties("${name}" PROPERTIES TIMEOUT ${bound})
endforeach()
