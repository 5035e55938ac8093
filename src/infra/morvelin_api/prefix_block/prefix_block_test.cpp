/*
 * Checks how the deny-list is read from the environment and which query values and names it
 * refuses, with the exact error text. ShouldBlock outcomes are reduced to strings, so one table
 * can hold refusals and passes alike. The environment test changes a process-wide variable and
 * unsets it when done.
 */
#include "infra/morvelin_api/prefix_block/prefix_block.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace morvelin::prefix_block {
namespace {

// Gives the error text, or an empty string when the query passes.
std::string Blocked(const PrefixBlocker& b, const urlx::Values& q) {
  auto r = b.ShouldBlock(q);
  return r ? "" : r.error().Message();
}

TEST(PrefixBlocker, FromEnvironment) {
  struct Case {
    const char* value;
    // nullopt means no blocker at all, while an empty vector means a blocker without prefixes,
    // which is what a lone comma gives.
    std::optional<std::vector<std::string>> prefixes;
  };
  std::vector<Case> cases = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"secret/prod*,/team", std::vector<std::string>{"/secret/prod", "/team"}},
      {"*", std::vector<std::string>{"/"}},
      {",", std::vector<std::string>{}},
      {" a", std::vector<std::string>{"/ a"}},
  };
  for (const auto& c : cases) {
    if (c.value)
      setenv("DENY_OBJECT_PREFIX", c.value, 1);
    else
      unsetenv("DENY_OBJECT_PREFIX");
    auto b = NewPrefixBlockerFromEnv();
    ASSERT_EQ(b.has_value(), c.prefixes.has_value()) << (c.value ? c.value : "unset");
    if (b) { EXPECT_EQ(b->BlockedPrefixes(), *c.prefixes); }
  }
  unsetenv("DENY_OBJECT_PREFIX");
}

TEST(PrefixBlocker, ShouldBlock) {
  auto b = NewPrefixBlocker({"/secret/prod", "/team"});
  struct Case {
    urlx::Values q;
    std::string expected;
  };
  // Prefixes match as text, so /secret/production falls under /secret/prod, while a capital S is
  // enough to pass. Keys outside both lists, such as other, are not checked.
  std::vector<Case> cases = {
      {{}, ""},
      {{{"item_name", {"secret/prod/db"}}}, "item_name=/secret/prod/db blocked for prefix /secret/prod"},
      {{{"item_name", {"/secret/production"}}},
       "item_name=/secret/production blocked for prefix /secret/prod"},
      {{{"item_name", {"/Secret/prod"}}}, ""},
      {{{"paths", {"/ok,/team/x"}}}, "paths=/team/x blocked for prefix /team"},
      {{{"item_names", {"ok,team"}}}, "item_names=/team blocked for prefix /team"},
      {{{"role_name", {""}}}, ""},
      {{{"other", {"/team/x"}}}, ""},
      // Every value counts: a second value cannot slip past the check.
      {{{"item_name", {"/ok", "/secret/prod/db"}}},
       "item_name=/secret/prod/db blocked for prefix /secret/prod"},
      {{{"paths", {"/ok", "/a,/team/y"}}}, "paths=/team/y blocked for prefix /team"},
      // Renames and folders are checked as well.
      {{{"new_item_name", {"/team/copy"}}}, "new_item_name=/team/copy blocked for prefix /team"},
      {{{"folder_name", {"team"}}}, "folder_name=/team blocked for prefix /team"},
  };
  for (const auto& c : cases) EXPECT_EQ(Blocked(b, c.q), c.expected);

  auto all = NewPrefixBlocker({"*"});
  EXPECT_EQ(Blocked(all, {{"filter", {"x"}}}), "filter=/x blocked for prefix /");
  EXPECT_EQ(Blocked(all, {{"filter", {""}}}), "");
  // The list "a," holds /a and /; the first piece is already refused, so that one is named.
  EXPECT_EQ(Blocked(all, {{"includes_folders", {"a,"}}}), "includes_folders=/a blocked for prefix /");
  // An empty entry is dropped and blocks nothing, unlike *.
  EXPECT_EQ(Blocked(NewPrefixBlocker({""}), {{"item_name", {"/x"}}}), "");
}

TEST(PrefixBlocker, ShouldBlockPrefix) {
  auto root = NewPrefixBlocker({"/"});
  auto r = root.ShouldBlockPrefix("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "/ blocked for prefix /");
  // The empty name becomes /, which is shorter than /team and so does not begin with it.
  EXPECT_TRUE(NewPrefixBlocker({"/team"}).ShouldBlockPrefix(""));
  auto team = NewPrefixBlocker({"/team"}).ShouldBlockPrefix("team/am");
  ASSERT_FALSE(team);
  EXPECT_EQ(team.error().Message(), "/team/am blocked for prefix /team");
  EXPECT_TRUE(NewPrefixBlocker({}).ShouldBlockPrefix("/x"));
}

}  // namespace
}  // namespace morvelin::prefix_block
