/*
 * Pins the text and the cause chain of wrapped and fatal errors.
 */
#include "remote/common/errors.h"

#include <gtest/gtest.h>

namespace morvelin::remote {
namespace {

TEST(ErrorWrap, ReplacesEveryPlaceholderAndKeepsTheCause) {
  struct Case {
    const char* tmpl;
    const char* want;
  } cases[] = {
      {"failed to bind: {{err}}", "failed to bind: ERROR: denied"},
      {"{{err}} and again {{err}}", "ERROR: denied and again ERROR: denied"},
      {"no placeholder here", "no placeholder here"},
      {"{{err", "{{err"},
  };
  // The expected texts show that the placeholder renders this cause with an "ERROR: " prefix,
  // while an unclosed "{{err" stays as it stands.
  Error cause("denied");
  for (const auto& c : cases) {
    Error e = ErrorWrap(c.tmpl, cause);
    EXPECT_EQ(e.Message(), c.want) << c.tmpl;
    // The cause must be found even when the template has no placeholder and the text never
    // mentions it.
    EXPECT_TRUE(e.Is(cause)) << c.tmpl;
  }
}

TEST(FatalError, TextNamesCauseAndStepAndIsFoundAgain) {
  Error cause("timeout");
  Error e = NewFatalError(cause, "step failed");
  EXPECT_EQ(e.Message(), "Fatal Error: timeout. Msg: step failed");
  const FatalError* f = e.As<FatalError>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Msg, "step failed");
  EXPECT_EQ(f->OriginalError.Message(), "timeout");
  EXPECT_TRUE(e.Is(cause));
}

}  // namespace
}  // namespace morvelin::remote
