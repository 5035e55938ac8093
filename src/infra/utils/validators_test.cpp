#include "infra/utils/validators.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "infra/types/tables.h"

namespace morvelin::utils {
namespace {

TEST(ValidatorEx, Emails) {
  for (const char* ok : {"a.b@example.com", "x+tag@sub.example.io", "u_1%x@d-e.info"})
    EXPECT_TRUE(IsValidEmail(ok)) << ok;
  for (const char* bad : {"Name <a@example.com>", "a@example.COM", "a@example.museum", "a..b@example.com",
                          ".a@example.com", "a@b..com", "a@example", ""}) {
    EXPECT_FALSE(IsValidEmail(bad)) << bad;
  }
}

// Checks of outside text given very long input: each gives its answer,
// where a backtracking matcher ran out of stack.
TEST(ValidatorEx, LongInputsAreJudgedWithoutACrash) {
  auto repeat = [](std::string_view part, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) s += part;
    return s;
  };
  const std::string longName(40000, 'a');
  struct Case {
    const char* what;
    std::function<bool()> check;
    bool want;
  };
  const std::vector<Case> cases{
      {"e-mail of 40,005 characters", [&] { return IsValidEmail(longName + "@x.io"); }, false},
      {"e-mail with a 300,000-character domain", [&] { return IsValidEmail("a@" + repeat("b.", 150000) + "io"); },
       false},
      {"e-mail of 254 characters", [&] { return IsValidEmail(std::string(242, 'a') + "@example.com"); }, true},
      {"e-mail of 255 characters", [&] { return IsValidEmail(std::string(243, 'a') + "@example.com"); }, false},
      {"access id in 1 MiB of text",
       [&] { return FindAccessId(std::string(1 << 20, 'p') + " p-abcdefghijkl") == "p-abcdefghijkl"; }, true},
      {"access id of 1 MiB", [&] { return IsValidAccessId("p-" + std::string(1 << 20, 'a')); }, false},
      {"domain of 200,000 labels", [&] { return types::ContainsDomainLike(repeat("a.", 200000) + "io"); }, true},
      {"address of 200,000 labels",
       [&] { return types::ContainsURLLike(repeat("a.", 200000) + "io/" + longName); }, true},
      {"1 MiB without a domain", [&] { return types::ContainsDomainLike(std::string(1 << 20, '-')); }, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(), c.want) << c.what;
}

TEST(ValidatorEx, AccessIds) {
  EXPECT_TRUE(IsValidAccessId("p-abcdefghijkl"));
  EXPECT_TRUE(IsValidAccessId("p-abcdefghijklmn"));
  EXPECT_FALSE(IsValidAccessId("p-abcdefghijklm"));
  EXPECT_FALSE(IsValidAccessId("x p-abcdefghijkl"));
  EXPECT_EQ(FindAccessId("created p-abcdefghijkl ok"), "p-abcdefghijkl");
  EXPECT_EQ(FindAccessId("none"), std::nullopt);
}

TEST(TimeEx, ParseTtlWithDays) {
  struct Case {
    const char* text;
    int64_t ns;
  };
  for (auto c : std::vector<Case>{
           {"2d", Hours(48).ns},
           {"1.5D", Hours(36).ns},
           {"0d", 0},
           {"7D", Hours(168).ns},
           {"90m", Minutes(90).ns},
           {"1h30m", Minutes(90).ns},
           {"0", 0},
           {"1d12h", Hours(36).ns},
           {"12h1d", Hours(36).ns},
           {"-1d", -Hours(24).ns},
       }) {
    auto d = ParseTtlWithDays(c.text);
    ASSERT_TRUE(d) << c.text << ": " << d.error().Message();
    EXPECT_EQ(d->ns, c.ns) << c.text;
  }
  struct Bad {
    const char* text;
    const char* message;
  };
  for (auto c : std::vector<Bad>{
           {"10", "time: missing unit in duration \"10\""},
           {"", "time: invalid duration \"\""},
           {"xd", "time: invalid duration \"xd\""},
           {"1d2", "time: invalid duration \"1d2\""},
       }) {
    auto d = ParseTtlWithDays(c.text);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error().Message(), c.message);
  }
}

TEST(ShareItems, DecodeShareableToken) {
  EXPECT_EQ(*DecodeShareableToken("s-dG9rZW4="), "token");
  auto noPrefix = DecodeShareableToken("dG9rZW4=");
  ASSERT_FALSE(noPrefix);
  EXPECT_EQ(noPrefix.error().Message(), "invalid shareable token: dG9rZW4=");
  auto unpadded = DecodeShareableToken("s-dG9rZW4");
  ASSERT_FALSE(unpadded);
  EXPECT_EQ(unpadded.error().Message(),
            "invalid shareable token: s-dG9rZW4. failed to decode: illegal base64 data at input byte 4");
}

TEST(FileItem, SizeAndAccessibility) {
  EXPECT_TRUE(ValidatePlainSize(10485760));
  EXPECT_TRUE(ValidatePlainSize(-5));
  auto big = ValidatePlainSize(10485761);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Message(), "file is larger than the allowed limit of 10485760 bytes");
  EXPECT_TRUE(ValidateAccessibility(1));
  auto regular = ValidateAccessibility(0);
  ASSERT_FALSE(regular);
  EXPECT_TRUE(Is(regular.error(), ErrFileItemAccessibility()));
  EXPECT_EQ(regular.error().Message(), "file items currently support personal accessibility only");
}

}  // namespace
}  // namespace morvelin::utils
