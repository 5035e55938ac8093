#include "client/commands/common/agentic_rules.h"

#include <gtest/gtest.h>

namespace morvelin::commands {
namespace {

TEST(ParseRuleEntry, AcceptedEntries) {
  struct Case {
    std::string entry, name, rule;
  };
  const std::vector<Case> cases = {
      {"name=rule1,rule=Sanitize input", "rule1", "Sanitize input"},
      {"rule=Mask secrets,name=rule1", "rule1", "Mask secrets"},
      {" name = r1 , rule = x ", "r1", "x"},
      {"name=r1,rule=Mask tokens, keys and passwords", "r1", "Mask tokens, keys and passwords"},
      {"name=r1,rule=a=b", "r1", "a=b"},
      {",name=r1,rule=y", "r1", "y"},
      {"name=r1,rule=a,name=r2", "r2", "a"},
  };
  for (const auto& c : cases) {
    auto r = parseRuleEntry(c.entry, "--input-rule");
    ASSERT_TRUE(r) << c.entry << ": " << r.error().Message();
    EXPECT_EQ(r->first, c.name) << c.entry;
    EXPECT_EQ(r->second, c.rule) << c.entry;
  }
}

TEST(ParseRuleEntry, RefusedEntries) {
  struct Case {
    std::string entry, message;
  };
  const std::vector<Case> cases = {
      {"name=r1,rule=a, b=c", R"(invalid --input-rule key " b" in "name=r1,rule=a, b=c": allowed keys are name and rule)"},
      {"Name=r1,rule=x", R"(invalid --input-rule key "Name" in "Name=r1,rule=x": allowed keys are name and rule)"},
      {"name=r1", R"(invalid --input-rule entry "name=r1": both name and rule are required)"},
      {"name=r1,rule=", R"(invalid --input-rule entry "name=r1,rule=": both name and rule are required)"},
      {"r1", R"(invalid --input-rule entry "r1": expected name=...,rule=... format)"},
      {"x name=r1,rule=y", R"(invalid --input-rule entry "x name=r1,rule=y": expected name=...,rule=... format)"},
  };
  for (const auto& c : cases) {
    auto r = parseRuleEntry(c.entry, "--input-rule");
    ASSERT_FALSE(r) << c.entry;
    EXPECT_EQ(r.error().Message(), c.message);
  }
}

TEST(ParseAgenticRules, NoFlagGivesNoRecord) {
  AgenticRulesParams p;
  auto r = p.ParseAgenticRules();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
}

TEST(ParseAgenticRules, SwitchesAndRules) {
  AgenticRulesParams p;
  p.InputRules = {"name=r1,rule=in"};
  p.OutputRules = {"name=r1,rule=out"};  // the same name in the other list is fine
  p.KvtEnabled.value = false;
  p.EnableKvt.value = true;  // --enable-kovantis wins
  auto r = p.ParseAgenticRules();
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_TRUE(r->has_value());
  const auto& rules = **r;
  EXPECT_EQ(rules.Enabled, std::optional<bool>(true));
  EXPECT_FALSE(rules.QuorumEnabled.has_value());
  ASSERT_TRUE(rules.InputRules && rules.OutputRules);
  EXPECT_EQ((*rules.InputRules)[0].Rule, "in");
  EXPECT_EQ((*rules.OutputRules)[0].Rule, "out");
}

TEST(ParseAgenticRules, QuorumAloneAndDuplicates) {
  AgenticRulesParams q;
  q.EnableAiQuorum.value = true;
  auto r = q.ParseAgenticRules();
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ((*r)->QuorumEnabled, std::optional<bool>(true));
  EXPECT_FALSE((*r)->Enabled.has_value());
  EXPECT_FALSE((*r)->InputRules.has_value());

  AgenticRulesParams d;
  d.InputRules = {"name=r1,rule=a", "name=r1,rule=b"};
  auto e = d.ParseAgenticRules();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), R"(agentic input_rules: duplicate rule name "r1")");
}

TEST(ApplyAgenticRulesFromDS, FailureLeavesThePlaceAlone) {
  std::optional<types::AgenticRules> place = types::AgenticRules{};
  place->QuorumEnabled = true;
  client::ResourceDS ds;
  ds.OutputRules = {"oops"};
  auto r = applyAgenticRulesFromDS(place, ds);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), R"(invalid --output-rule entry "oops": expected name=...,rule=... format)");
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(place->QuorumEnabled, std::optional<bool>(true));
}

}  // namespace
}  // namespace morvelin::commands
