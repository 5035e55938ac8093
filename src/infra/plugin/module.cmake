# Included by the folders that build modules (see plugin.h).
#
# Modules go to the build tree's lib folder, from where the program takes
# them inside it (mv_carried_modules); plugin.cpp searches that folder for
# the programs that carry none, run from the build tree (the tests, the
# benchmarks).
set(MORVELIN_MODULE_DIR ${CMAKE_BINARY_DIR}/lib)
# Every module, which the program carries inside it (mv_carried_modules) and
# exports the C++ run-time for (src/client/CMakeLists.txt).
set(MORVELIN_MODULES morvelin_http morvelin_jq morvelin_krb5 morvelin_ldap morvelin_ssh morvelin_mysql morvelin_mssql
  morvelin_pq morvelin_mongo)

# morvelin_module(<name> OBJECTS <object library> LIBS ...): lib<name>.so made
# of an object library's (position-independent) objects. A module uses only
# the libraries given and the process's C++ run-time, never ours.
function(morvelin_module name)
  cmake_parse_arguments(M "" "OBJECTS" "LIBS" ${ARGN})
  if(NOT name IN_LIST MORVELIN_MODULES)
    message(FATAL_ERROR "${name}: a module the program does not carry: add it to MORVELIN_MODULES (module.cmake)")
  endif()
  add_library(${name} MODULE $<TARGET_OBJECTS:${M_OBJECTS}>)
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${MORVELIN_MODULE_DIR})
  if(NOT MORVELIN_FUZZ)
    # No C++ run-time of its own: the module's C++ symbols resolve, when it is
    # opened, against the one run-time of the process (the program's static
    # copy exports what the modules use: runtime_exports.sh, which also checks
    # that nothing else is left undefined).
    # The unwinder is the system's shared one, as the program's is: one
    # unwinder in the process.
    target_link_options(${name} PRIVATE -nodefaultlibs)
    target_link_libraries(${name} PRIVATE -lm -lc -lgcc_s -lgcc)
  endif()
endfunction()

# morvelin_module_objects(<object library> SOURCES ... LIBS ...): the objects
# of a module, compiled once for both the module and the programs that link
# them in. Only the factory symbol is exported.
function(morvelin_module_objects name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${M_SOURCES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PUBLIC ${M_LIBS})
endfunction()
