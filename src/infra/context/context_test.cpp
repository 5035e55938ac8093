/*
 * Checks value lookup by kind and name, the text helpers' empty results, and that a derived
 * deadline keeps the values.
 */
#include "infra/context/context.h"

#include <gtest/gtest.h>

namespace morvelin::context {
namespace {

const KeyKind kOwnKind;

TEST(Context, KeysOfAnotherKindNeverMatch) {
  auto ctx = Background()
                 .WithValue(TextKey("flow"), Any::Of(std::string("plain")))
                 .WithValue({&kOwnKind, "flow"}, Any::Of(std::string("own")));
  EXPECT_EQ(GetStringFromContext(ctx, {&kOwnKind, "flow"}), "own");
  // The nearer node has the same name but another kind, so the lookup must walk past it to reach
  // the plain one.
  EXPECT_EQ(GetStringFromContext(ctx, TextKey("flow")), "plain");
  auto onlyPlain = Background().WithValue(TextKey("flow"), Any::Of(std::string("plain")));
  EXPECT_EQ(GetStringFromContext(onlyPlain, {&kOwnKind, "flow"}), "");
}

TEST(Context, GetStringCases) {
  auto ctx = Background()
                 .WithValue(TextKey("n"), Any::Of(int64_t{5}))
                 .WithValue(TextKey("s"), Any::Of(std::string("old")))
                 .WithValue(TextKey("s"), Any::Of(std::string("new")));
  // The key is found, but its value is an int64_t, so the cast to std::string gives null and the
  // helper returns empty text.
  EXPECT_EQ(GetStringFromContext(ctx, TextKey("n")), "");  // not text
  EXPECT_EQ(GetStringFromContext(ctx, TextKey("missing")), "");
  EXPECT_EQ(GetStringFromContext(ctx, TextKey("s")), "new");  // the nearest wins
  EXPECT_EQ(AppendStringFromContext(ctx, TextKey("s"), ", x: "), ", x: new");
  EXPECT_EQ(AppendStringFromContext(ctx, TextKey("missing"), ", x: "), "");
}

TEST(Context, ValuesSurviveADerivedDeadline) {
  auto ctx = Background().WithValue(TextKey("k"), Any::Of(std::string("v"))).WithTimeout(Milliseconds(1));
  EXPECT_EQ(GetStringFromContext(ctx, TextKey("k")), "v");
  // The 1 ms deadline passes long before the 5 s sleep would end, so SleepFor reports false. Err
  // is read only afterwards, when the deadline has surely expired.
  EXPECT_FALSE(ctx.SleepFor(Seconds(5)));
  ASSERT_TRUE(ctx.Err().has_value());
  EXPECT_EQ(ctx.Err()->Message(), "context deadline exceeded");
}

}  // namespace
}  // namespace morvelin::context
