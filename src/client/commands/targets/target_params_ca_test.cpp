#include "client/commands/targets/target_params_ca.h"

#include <gtest/gtest.h>

namespace morvelin::commands {
namespace {

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

TEST(CATargetParams, TheGroupsGodaddyCustomerIdIsANumberOfAtMostTenCharacters) {
  struct Case {
    std::string id, want;
  } cases[] = {
      {"", ""},
      {"1234567890", ""},
      {"-123", ""},
      {"12345678901", "invalid customer-id: 12345678901, must be up to 10 digits"},
      {"12ab", "invalid customer-id: 12ab, must be a number"},
  };
  for (const auto& c : cases) {
    GodaddyGroupTargetArgs g;
    g.CustomerID = c.id;
    bool warn = false;
    EXPECT_EQ(errorOf(g.preRun(warn, false)), c.want) << c.id;
    // The flat commands keep any value.
    GodaddyTargetArgs flat;
    flat.CustomerID = c.id;
    EXPECT_EQ(errorOf(flat.preRun(warn, false)), "") << c.id;
  }
}

TEST(CATargetParams, TheCertCentralKeyIsAskedOnlyWhenAllowedOnAnInteractiveConsole) {
  int asked = 0;
  auto prompt = [&](std::string_view q) -> Result<std::string> {
    ++asked;
    EXPECT_EQ(q, "CertCentral API Key (optional):");
    return std::string("  typed  ");
  };
  auto given = resolveCertCentralAPIKeyInput("flag", true, true, prompt);
  ASSERT_TRUE(given);
  EXPECT_EQ(*given, std::pair(std::string("flag"), true));
  for (auto [allowed, interactive] : {std::pair{false, true}, std::pair{true, false}}) {
    auto none = resolveCertCentralAPIKeyInput("", allowed, interactive, prompt);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::pair(std::string(), false));
  }
  EXPECT_EQ(asked, 0);
  auto typed = resolveCertCentralAPIKeyInput("", true, true, prompt);
  ASSERT_TRUE(typed);
  EXPECT_EQ(*typed, std::pair(std::string("typed"), false));
  EXPECT_EQ(asked, 1);
}

TEST(CATargetParams, PropagationSettingsBelongToTheDnsChallenge) {
  ACMEDNSPropagationParams p;
  p.DNSSkipPrecheck = false;
  EXPECT_TRUE(p.buildSettingsForChallenge("http"));
  p.DNSSkipPrecheck = true;
  auto refused = p.buildSettingsForChallenge("http");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "DNS propagation settings are only allowed when acme-challenge is dns");
  p.DNSPropagationWait = "2m";
  auto ok = p.buildSettingsForChallenge("dns");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->DNSPropagationWait.ns, Minutes(2).ns);
}

TEST(CATargetParams, TimeoutsAreDurationsWithUnits) {
  for (const char* bad : {"300", "", "5 m"}) {
    auto r = parseCATimeout(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(), std::string("invalid duration format: ") + bad);
  }
  EXPECT_EQ(parseCATimeout("1h30m")->ns, (Hours(1) + Minutes(30)).ns);
  EXPECT_EQ(parseCATimeout("0")->ns, 0);
}

}  // namespace
}  // namespace morvelin::commands
