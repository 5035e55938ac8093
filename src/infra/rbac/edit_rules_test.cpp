/*
 * Checks the rule edits on small hand-made roles: replacing, merging and removing capabilities,
 * swapping administrative scopes, and the times a rule carries. Each edit starts from a copy of
 * the role, so cases in one test do not build on each other unless they are nested on purpose.
 */
#include "infra/rbac/edit_rules.h"

#include <gtest/gtest.h>

#include "core/gotime.h"

namespace morvelin::rbac {
namespace {

using Caps = std::vector<std::string>;

// The default start of 100 lies far in the past, so a start that was kept can be told from one
// taken from the clock.
types::PathRule R(std::string path, std::string type, Caps caps, int64_t start = 100, int64_t ttl = 0) {
  types::PathRule r;
  r.Path = std::move(path);
  r.Type = types::PathRuleType(type);
  r.Capabilities = std::move(caps);
  r.StartTime = start;
  r.TTL = ttl;
  return r;
}

// For edits that must yield a list. When there is none, the expectation fails and an empty list is
// returned, so the caller's size checks fail too instead of reading a missing value.
std::vector<types::PathRule> Edit(std::vector<types::PathRule> rules, std::string path, std::string type, Caps caps,
                                  bool replace = true, int32_t ttl = 0) {
  auto r = EditExistRulesWithSingleRule(std::move(rules), path, type, ttl, 0, caps, replace);
  EXPECT_TRUE(r.has_value());
  return r.value_or(std::vector<types::PathRule>{});
}

TEST(EditRules, ReplaceUnionAndRemoval) {
  std::vector<types::PathRule> role = {R("/a", "item-rule", {"read"}), R("/b", "item-rule", {"list"})};
  auto out = Edit(role, "/a", "item-rule", {"create"});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Capabilities, Caps{"create"});
  out = Edit(role, "/a", "item-rule", {"create"}, false);
  EXPECT_EQ(out[0].Capabilities, (Caps{"create", "read"}));
  out = Edit(role, "/a", "item-rule", {"create", "create", "read"}, false);
  EXPECT_EQ(out[0].Capabilities, (Caps{"create", "create", "read"}));
  // An empty list and a list of unknown names come to the same: nothing is left after filtering,
  // and the rule on "/a" goes.
  for (const Caps& none : {Caps{}, Caps{"bogus"}}) {
    out = Edit(role, "/a", "item-rule", none);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Path, "/b");
  }
  // Another type on the same path is another rule.
  out = Edit(role, "/a", "target-rule", {"read"});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].Type, "target-rule");
}

TEST(EditRules, AdministrativeScopes) {
  std::vector<types::PathRule> role = {R("/self", "reports-rule", {"read"}), R("/x", "item-rule", {"read"})};
  auto out = Edit(role, "/*", "reports-rule", {"read"});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Path, "/x");
  EXPECT_EQ(out[1].Path, "/*");  // removed and appended at the end
  // Called directly, since Edit would count the missing list as a failure.
  EXPECT_FALSE(EditExistRulesWithSingleRule(role, "/self", "reports-rule", 0, 0, {"read"}, true).has_value());
  out = Edit(role, "/scoped", "reports-rule", {"read"});  // no scope path of this type
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].Path, "/scoped");

  std::vector<types::PathRule> search = {R("/self", "search-rule", {"read"})};
  out = Edit(search, "/scoped", "search-rule", {"read"});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Path, "/scoped");
  // The inner edit appends "/items/a" as the second rule. The outer one does not match it, as it
  // is no scope path, and appends it again, which makes three.
  out = Edit(Edit(search, "/items/a", "search-rule", {"read"}), "/items/a", "search-rule", {"read"});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].Path, out[2].Path);
}

TEST(EditRules, TimesAndLifetimes) {
  int64_t before = Time::Now().UnixSeconds();
  auto out = Edit({}, "/n", "item-rule", {"read"}, true, 30);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].TTL, 1800);
  // The start is read from the clock inside the edit, so it is held between a reading before and
  // one after.
  EXPECT_GE(out[0].StartTime, before);
  EXPECT_LE(out[0].StartTime, Time::Now().UnixSeconds());
  // The stored 60 seconds give way to 5 minutes, that is 300 seconds; they are not added up.
  auto updated = EditExistRulesWithSingleRule({R("/n", "item-rule", {"read"}, 100, 60)}, "/n", "item-rule", 5, 42,
                                              {"list"}, true);
  ASSERT_TRUE(updated);
  EXPECT_EQ((*updated)[0].StartTime, 100);  // the lifetime counts from the old start
  EXPECT_EQ((*updated)[0].TTL, 300);
  EXPECT_EQ((*updated)[0].AssocEventID, 42);
}

TEST(EditRules, RecognisedCapabilities) {
  // "Read" fails on its case, and "allow_access" is a friendly name, not one of the names stored
  // in rules.
  EXPECT_EQ(populateCapabilities({"read", "Read", "tvx_upload_files", "allow_access"}),
            (Caps{"read", "tvx_upload_files"}));
  EXPECT_TRUE(populateCapabilities({}).empty());
}

}  // namespace
}  // namespace morvelin::rbac
