// Skipping a test whose server or tool is missing. scripts/install-deps
// installs every server and tool the tests start, so under CI (CI=true) one
// that cannot be started is a failure of the test, never a skip; elsewhere
// the test is skipped with its reason.
//
//   if (!Slapd::Get().error.empty()) MORVELIN_SKIP_UNLESS_CI(Slapd::Get().error);
//
// Like GTEST_SKIP it returns from the calling function (a test body, SetUp
// or another function returning void).
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace morvelin::test_env {

inline bool UnderCI() {
  const char* v = std::getenv("CI");
  return v != nullptr && std::string_view(v) == "true";
}

inline void SkipOrFail(const std::string& reason, const char* file, int line) {
  if (UnderCI()) {
    ::testing::internal::AssertHelper(::testing::TestPartResult::kFatalFailure, file, line, "") =
        ::testing::Message() << reason << " (under CI every server and tool the tests need is installed)";
  } else {
    ::testing::internal::AssertHelper(::testing::TestPartResult::kSkip, file, line, "") = ::testing::Message()
                                                                                          << reason;
  }
}

}  // namespace morvelin::test_env

#define MORVELIN_SKIP_UNLESS_CI(reason) return ::morvelin::test_env::SkipOrFail((reason), __FILE__, __LINE__)
