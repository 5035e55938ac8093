#include "infra/authentication/subclaims.h"

#include <gtest/gtest.h>

namespace morvelin::authentication {
namespace {

using V = std::vector<std::string>;

TEST(SubClaims, OrAndAndConditions) {
  struct Case {
    SubClaims conditions, client;
    bool caseSensitive, want;
  } cases[] = {
      {{{"groups", {"admins OR ops"}}}, {{"groups", {"ops"}}}, false, true},
      {{{"groups", {"dev AND eu"}}}, {{"groups", {"dev"}}}, false, false},
      {{{"groups", {"dev AND eu"}}}, {{"groups", {"eu", "dev"}}}, false, true},
      {{{"groups", {"a OR b AND c"}}}, {{"groups", {"b"}}}, false, false},
      {{{"groups", {"a OR b AND c"}}}, {{"groups", {"a"}}}, false, true},
      {{{"groups", {""}}}, {{"groups", {}}}, false, true},  // present with any value
      {{{"groups", {""}}}, {{"other", {"x"}}}, false, false},
      {{{"groups", {}}}, {{"groups", {"x"}}}, false, false},  // an empty list never matches
      {{}, {}, false, true},                                  // no conditions
      {{{"Team", {"*-Ops"}}}, {{"team", {"red-ops"}}}, false, true},
      {{{"Team", {"*-Ops"}}}, {{"team", {"red-ops"}}}, true, false},
      {{{"team", {"*-Ops"}}}, {{"team", {"red-ops"}}}, true, false},
      {{{"env", {"dev-?"}}}, {{"env", {"dev-1"}}}, false, true},
      {{{"env", {"dev-?"}}}, {{"env", {"dev-12"}}}, false, false},
      {{{"env", {" OR  OR x"}}}, {{"env", {"x"}}}, true, true},
      {{{"env", {"  dev  AND  "}}}, {{"env", {"dev"}}}, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsClientSubClaimsMatchRoleAssoc(c.conditions, c.client, c.caseSensitive, "p-1"), c.want)
        << (c.conditions.empty() ? "" : c.conditions.begin()->first);
  }
  EXPECT_TRUE(matchSubClaimsValues({""}, {""}, false, "p"));
  EXPECT_FALSE(matchSubClaimsValues({""}, {"x"}, false, "p"));
  // A trailing zero-width space is compared as it is.
  EXPECT_FALSE(matchSubClaimsValues({"ops"}, {"ops\xe2\x80\x8b"}, true, "p-1"));
  EXPECT_TRUE(matchSubClaimsValues({"ops*"}, {"ops\xe2\x80\x8b"}, true, "p-1"));
}

TEST(SubClaims, Delimiters) {
  auto split = GetSplitSubClaimsByDelimitersFunc({";", ","});
  EXPECT_EQ(split({"a;b", ",,c"}), (V{"a", "b", "c"}));
  EXPECT_EQ(split({";;"}), V{});
  EXPECT_EQ(GetSplitSubClaimsByDelimitersFunc({})({""}), V{""});
  EXPECT_EQ(GetSplitSubClaimsByDelimitersFunc({"ab", "a"})({"xabyaz"}), (V{"x", "y", "z"}));
}

TEST(SubClaims, StrListContains) {
  EXPECT_TRUE(StrListContains({"Role-A"}, {"role-a"}));
  EXPECT_TRUE(StrListContains({"x", "\xc3\x89T\xc3\x89"}, {"\xc3\xa9t\xc3\xa9"}));
  EXPECT_FALSE(StrListContains({}, {"role-a"}));
  EXPECT_FALSE(StrListContains({"a"}, {}));
}

}  // namespace
}  // namespace morvelin::authentication
