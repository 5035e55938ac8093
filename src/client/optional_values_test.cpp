/*
 * Pins how the optional flag values read text and JSON, what they write back, and what a failed
 * read leaves behind. The longer lists of inputs run as tables, with the input streamed into the
 * success assertion so that a failure names its row. Where a message is checked it is compared
 * whole, so rewording it in the parser means changing it here too.
 */
#include "client/optional_values.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvelin::client {
namespace {

TEST(OptionalBool, Decode) {
  struct Case {
    std::string text;
    bool want;
  };
  // The rows take the empty text, the words in mixed case, and integers after trimming: " 2 "
  // becomes 2 and gives true, "00" becomes 0 and gives false.
  for (const auto& c : std::vector<Case>{{"", true},
                                         {"TRUE", true},
                                         {"Yes", true},
                                         {"y", true},
                                         {"1", true},
                                         {"-1", true},
                                         {" 2 ", true},
                                         {"False", false},
                                         {"NONE", false},
                                         {"not", false},
                                         {"N", false},
                                         {"0", false},
                                         {"00", false}}) {
    OptionalBool b;
    ASSERT_TRUE(b.Decode(c.text).has_value()) << c.text;
    EXPECT_EQ(b.value, c.want) << c.text;
  }
  // The value is set first so that the failed Decode has something to lose; it must still be true
  // afterwards.
  OptionalBool kept;
  ASSERT_TRUE(kept.Decode("true").has_value());
  auto bad = kept.Decode("ja");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "couldn't convert `ja` to bool");
  EXPECT_EQ(kept.value, true);
}

TEST(OptionalBool, JSONAndText) {
  OptionalBool b;
  EXPECT_EQ(b.Encode(), "");
  EXPECT_FALSE(b.Ptr().has_value());
  EXPECT_EQ(*b.MarshalJSON(), "null");
  ASSERT_TRUE(b.UnmarshalJSON("false").has_value());
  EXPECT_EQ(b.Encode(), "false");
  EXPECT_EQ(*b.MarshalJSON(), "false");
  ASSERT_TRUE(b.UnmarshalJSON("null").has_value());
  EXPECT_FALSE(b.value.has_value());
  // JSON is read more strictly than flag text: a quoted "true" and the number 1 are both refused,
  // though Decode accepts 1.
  EXPECT_FALSE(b.UnmarshalJSON("\"true\"").has_value());
  EXPECT_FALSE(b.UnmarshalJSON("1").has_value());
}

TEST(OptionalString, States) {
  OptionalString s;
  EXPECT_EQ(*s.MarshalJSON(), "null");
  EXPECT_TRUE(s.IsZero());
  ASSERT_TRUE(s.Decode("").has_value());
  EXPECT_EQ(s.Raw(), "null");
  EXPECT_EQ(s.Encode(), "");
  EXPECT_EQ(*s.MarshalJSON(), "null");
  ASSERT_TRUE(s.Decode("null").has_value());
  EXPECT_EQ(s.Raw(), "\"null\"");
  EXPECT_EQ(s.Encode(), "null");
  // The quote, backslash, newline and control character all need escaping in JSON, so the round
  // trip shows that quoting and decoding match.
  const std::string tricky = "a\"b\\c\n\x01";
  ASSERT_TRUE(s.Decode(tricky).has_value());
  EXPECT_TRUE(json::Valid(s.Raw()));
  EXPECT_EQ(s.Encode(), tricky);
  // JSON enters the buffer without a type check: 42 is no string, so Encode gives "", yet
  // MarshalJSON hands the 42 back.
  ASSERT_TRUE(s.UnmarshalJSON("42").has_value());
  EXPECT_EQ(s.Encode(), "");
  EXPECT_EQ(*s.MarshalJSON(), "42");
}

// Owner has omitempty and Flag has not, so an unset Owner drops out of the object while an unset
// Flag is still written as null.
struct withOptional {
  OptionalString Owner;
  OptionalBool Flag;
  void Reflect(reflect::Fields& f) {
    f("Owner", Owner, R"(json:"owner,omitempty")");
    f("Flag", Flag, R"(json:"flag")");
  }
};

TEST(OptionalString, ThreeStatesInJSON) {
  withOptional w;
  EXPECT_EQ(*json::Marshal(w), R"({"flag":null})");
  // A clear fills the buffer with null, so the field no longer counts as empty and omitempty keeps
  // it; that is how clearing differs from leaving it unset.
  w.Owner.SetExplicitClear();
  EXPECT_EQ(*json::Marshal(w), R"({"owner":null,"flag":null})");
  ASSERT_TRUE(w.Owner.Decode("me").has_value());
  w.Flag.value = true;
  EXPECT_EQ(*json::Marshal(w), R"({"owner":"me","flag":true})");
}

TEST(StringOrBool, UnmarshalJSON) {
  struct Case {
    std::string in;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{{"\"15\"", "15"},
                                         {"15", "15"},
                                         {"1.50", "1.50"},
                                         {"false", "false"},
                                         {"true", "true"},
                                         {"null", ""}}) {
    StringOrBool v;
    // The starting value shows that null really clears it, which a fresh, already empty object
    // could not.
    v.value = "old";
    ASSERT_TRUE(v.UnmarshalJSON(c.in).has_value()) << c.in;
    EXPECT_EQ(v.value, c.want) << c.in;
  }
  StringOrBool v;
  v.value = "kept";
  auto bad = v.UnmarshalJSON("[1]");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "expected string, boolean, or number, got [1]");
  EXPECT_EQ(v.value, "kept");
  EXPECT_EQ(*v.MarshalJSON(), "\"kept\"");
}

TEST(OptionalFlags, ParseOptionalBoolFlag) {
  EXPECT_FALSE(ParseOptionalBoolFlag("", "lock-on-read")->has_value());
  EXPECT_EQ(**ParseOptionalBoolFlag("T", "lock-on-read"), true);
  auto bad = ParseOptionalBoolFlag("yes", "lock-on-read");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "yes is not a valid value for lock-on-read");
}

TEST(OptionalFlags, ParseOptionalLockTTL) {
  const std::string bounds = "lock TTL must be between 1 and 2880 minutes (default 60)";
  struct Case {
    std::string in;
    std::optional<int64_t> want;
    std::string err;
  };
  // Both bounds are tried at the edge and one step past it. "60m" fails as a number before the
  // bounds are looked at, hence its different message.
  for (const auto& c : std::vector<Case>{{"", std::nullopt, ""},
                                         {"1", 1, ""},
                                         {"2880", 2880, ""},
                                         {"0", std::nullopt, bounds},
                                         {"2881", std::nullopt, bounds},
                                         {"60m", std::nullopt, "60m is not a valid value for lock-ttl"}}) {
    auto r = ParseOptionalLockTTL(c.in);
    if (c.err.empty()) {
      ASSERT_TRUE(r.has_value()) << c.in;
      EXPECT_EQ(*r, c.want) << c.in;
    } else {
      ASSERT_FALSE(r.has_value()) << c.in;
      EXPECT_EQ(r.error().Message(), c.err);
    }
  }
}

}  // namespace
}  // namespace morvelin::client
