#include "client/param_blocks.h"

#include <gtest/gtest.h>

#include "client/tvx_blocks.h"

namespace morvelin::client {
namespace {

TEST(Descriptions, Precedence) {
  NewDescription nd;
  EXPECT_EQ(nd.GetDescription(), "default_metadata");
  nd.NewMetadata = "old";
  EXPECT_EQ(nd.GetDescription(), "old");
  nd.Description = "new";
  EXPECT_EQ(nd.GetDescription(), "new");
  nd.Description = "default_metadata";
  EXPECT_EQ(nd.GetDescription(), "old");

  Description d;
  d.Metadata = "meta";
  EXPECT_EQ(d.GetDescription(), "meta");
  d.SetDescription("desc");
  EXPECT_EQ(d.GetDescription(), "desc");

  TargetNewDescription td;
  EXPECT_EQ(td.GetDescription(), "default_comment");
  td.NewComment = "c";
  EXPECT_EQ(td.GetDescription(), "c");
}

TEST(ItemAccessibilityBlock, OnlyExactPersonal) {
  ItemAccessibility a;
  a.ItemAccessibilityString = "Personal";
  EXPECT_EQ(a.GetItemAccessibility().value, 0);
  a.ItemAccessibilityString = "personal";
  EXPECT_EQ(a.GetItemAccessibility().value, 1);
}

TEST(ObjectProtectedBlock, Readings) {
  ObjectProtected p;
  p.ObjectProtected_ = "TRUE";
  EXPECT_EQ(p.GetObjectProtectedPtr(), std::optional<bool>(true));
  p.ObjectProtected_ = "on";
  EXPECT_FALSE(p.GetObjectProtectedPtr().has_value());
  EXPECT_FALSE(p.GetObjectProtectedBool());
}

TEST(MaxVersionsBlock, Validate) {
  struct Case {
    std::string in;
    std::string err;
  };
  for (const auto& c : std::vector<Case>{{"", ""},
                                         {"3", ""},
                                         {"0", "invalid max-versions. should be a positive number "},
                                         {"-3", "invalid max-versions. should be a positive number "},
                                         {"1e3", "invalid max-versions. should be number"}}) {
    MaxVersions m;
    m.MaxVersions_ = c.in;
    auto r = m.ValidateMaxVersions();
    if (c.err.empty()) {
      EXPECT_TRUE(r.has_value()) << c.in;
    } else {
      ASSERT_FALSE(r.has_value()) << c.in;
      EXPECT_EQ(r.error().Message(), c.err);
    }
  }
  MaxVersions empty;
  ASSERT_TRUE(empty.ValidateMaxVersions().has_value());
  EXPECT_FALSE(empty.GetMaxVersionsVal().has_value());
}

TEST(TargetGeneralDetailsBlock, Attributes) {
  TargetGeneralDetails g;
  EXPECT_FALSE(g.GetTargetGeneralAttr().has_value());
  g.LockTTL.LockTTL = "30";
  auto a = g.GetTargetGeneralAttr();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->LockTTL, std::optional<int64_t>(30));
  EXPECT_FALSE(a->LockOnRead.has_value());
  EXPECT_EQ(a->MaxVersions, 0);

  g.LockOnRead.LockOnRead = "yes";
  EXPECT_FALSE(g.GetTargetGeneralAttr()->LockOnRead.has_value());
  auto bad = g.ValidateTargetGeneralParams();
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "yes is not a valid value for lock-on-read");
}

TEST(ChangeEventAndIgnoreCache, Validate) {
  NotifyOnChangeEvent n;
  EXPECT_TRUE(n.ValidateNotifyOnChangeEventBool().has_value());
  n.NotifyOnChangeEvent_ = "maybe";
  EXPECT_EQ(n.ValidateNotifyOnChangeEventBool().error().Message(),
            "invalid parameter value - change-event should be true or false");

  IgnoreCacheParams ic;
  ic.IgnoreCache = "";
  bool out = true;
  ASSERT_TRUE(ic.ValidateIgnoreCacheParams(out).has_value());
  EXPECT_FALSE(out);
  EXPECT_EQ(ic.IgnoreCache, "false");
  ic.IgnoreCache = "sure";
  EXPECT_EQ(ic.ValidateIgnoreCacheParams(out).error().Message(),
            "Invalid parameter value - ignore-cache should be true or false");
}

TEST(PasswordPolicyBlock, GetPasswordPolicy) {
  PasswordPolicy empty;
  EXPECT_FALSE(empty.GetPasswordPolicy(true, 50)->has_value());

  PasswordPolicy numbers;
  numbers.withoutLength.UseNumbers = "false";
  auto p = numbers.GetPasswordPolicy(true, 50);
  ASSERT_TRUE(p.has_value() && p->has_value());
  EXPECT_EQ((*p)->PasswordLength, std::optional<int64_t>(50));
  EXPECT_EQ((*p)->UseCapitalLetters, std::optional<bool>(true));
  EXPECT_EQ((*p)->UseLowerLetters, std::optional<bool>(true));
  EXPECT_EQ((*p)->UseNumbers, std::optional<bool>(false));
  EXPECT_EQ((*p)->UseSpecialCharacters, std::optional<bool>(true));

  PasswordPolicy legacy;
  legacy.withoutLength.UseCapitalLettersV2 = "";
  legacy.withoutLength.UseCapitalLetters = "false";
  EXPECT_EQ((*legacy.GetPasswordPolicy(true, 50))->UseCapitalLetters, std::optional<bool>(false));

  PasswordPolicy tooLong;
  tooLong.PasswordLength = 51;
  EXPECT_FALSE(tooLong.GetPasswordPolicy(true, 50).has_value());

  PasswordPolicy negative;
  negative.PasswordLength = -1;
  negative.withoutLength.UseSpecialCharacters = "true";
  EXPECT_EQ((*negative.GetPasswordPolicy(false, 16))->PasswordLength, std::optional<int64_t>(16));

  PasswordPolicy junk;
  junk.withoutLength.UseLowerLetters = "yes";
  EXPECT_EQ(junk.GetPasswordPolicy(true, 50).error().Message(),
            "--password-policy-contains-lower-letters value must be \"true\" or \"false\"");
}

TEST(TvxBlocks, LegacyGetters) {
  TvxBastionIssuer i;
  i.SecureAccessBastionIssuer = "/old";
  EXPECT_EQ(i.GetTvxCertIss(), "/old");
  i.SecureAccessCertIssuer = "/new";
  EXPECT_EQ(i.GetTvxCertIss(), "/new");

  TvxBastionAPI api;
  EXPECT_EQ(api.GetTvxAPIEndpoint(), "");

  TvxBoolParamsUpdate u;
  EXPECT_FALSE(u.GetAllowPortForwarding().has_value());
  u.SecureAccessK8SAllowPortForwading.value = true;
  EXPECT_EQ(u.GetAllowPortForwarding(), std::optional<bool>(true));
  u.SecureAccessK8SAllowPortForwarding.value = false;
  EXPECT_EQ(u.GetAllowPortForwarding(), std::optional<bool>(false));

  TvxK8SAllowPortForwarding k;
  k.SecureAccessK8SAllowPortForwading = true;
  EXPECT_TRUE(k.GetAllowPortForwarding());

  TvxGwUrl g;
  g.SecureAccessGwURL = "https://hidden";
  g.ApplyGatewayURL();
  EXPECT_EQ(g.SecureAccessGwURL, "https://hidden");
  g.GatewayURL = "https://visible";
  g.ApplyGatewayURL();
  EXPECT_EQ(g.SecureAccessGwURL, "https://visible");
}

}  // namespace
}  // namespace morvelin::client
