# Read by project() after the compiler's own defaults (CMAKE_USER_MAKE_RULES_OVERRIDE):
# what is set here becomes the first value of the matching cache entry, so a
# value passed with -D, or a later edit of the cache, wins.
#
# RelWithDebInfo keeps line tables only: backtraces and sanitizer reports keep
# their file and line, while the objects, the links and the build folder stay
# a fraction of what full debug information costs (the tests link many programs).
set(CMAKE_C_FLAGS_RELWITHDEBINFO_INIT "-O2 -g1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-O2 -g1 -DNDEBUG")

# A rules file the user gave (CMakeLists.txt keeps its name): its values win.
if(MORVELIN_USER_MAKE_RULES_OVERRIDE)
  include(${MORVELIN_USER_MAKE_RULES_OVERRIDE})
endif()
