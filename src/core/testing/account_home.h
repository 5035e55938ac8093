// The home the account database names for root, as a test program run as
// root sees it: a file system of the program's own, made before its tests
// start (core/testing/program_tmpdir.cpp), in a mount namespace of its own.
// Each entry the machine's home held is bound at its name there (read-only
// but for those holding the program, its working folder or its temporary
// folder); the per-user folder, `.morvelin`, is the program's own, emptied
// before each test. A test whose code writes in that home whatever HOME
// says (the account's locks, its records of kept tokens) needs it, and says
// so first:
//
//   TEST(KeptTokenRecord, ...) {
//     MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
//
// Where the program has none (not root, no right to make a mount namespace
// or a file system: CAP_SYS_ADMIN, root's home `/`, a bind refused), such a
// test fails naming why under CI (CI=true), is skipped with those words
// elsewhere, and writes nothing in the machine's home. Like GTEST_SKIP it
// returns from the calling function.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "core/testing/skip.h"

namespace morvelin::test_env {

// Why the program has no home of its own for root; "" where it has one.
const std::string& AccountHomeRefusal();

// A test without that home fails under CI and is skipped elsewhere, as a
// test whose server is missing is (SkipOrFail, core/testing/skip.h).
inline void NoOwnAccountHome(const char* file, int line) {
  SkipOrFail("this test writes in the home the account database names, and the test program has no home of its "
             "own for it: " +
                 AccountHomeRefusal(),
             file, line);
}

}  // namespace morvelin::test_env

#define MORVELIN_NEEDS_OWN_ACCOUNT_HOME()                                  \
  if (!::morvelin::test_env::AccountHomeRefusal().empty())                 \
  return ::morvelin::test_env::NoOwnAccountHome(__FILE__, __LINE__)
