/*
 * Checks that target types reach their own validation and that the messages come back unchanged,
 * then covers the custom DNS rules in detail. The authority tests enter through the shared
 * functions with a type name; the DNS tests call the check directly. Failing records are filled
 * just far enough to reach the rule in question.
 */
#include "targets/ca_params.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

// The table hands each authority's details to its check, whose message
// reaches the caller unchanged.
TEST(CATargetChecks, TheTableRunsTheAuthoritiesChecks) {
  // One input serves all five authorities: the type name picks the details to read, so those
  // filled in earlier do not disturb later checks.
  types::TargetTypeDetailsInput in;
  // Everything is filled in except the profile ID, where 0 counts as missing.
  in.SectigoTargetDetails = types::SectigoTargetDetails{.Username = "u", .Password = "p", .CustomerUri = "c", .OrgId = 1,
                                                        .CertificateProfileID = 0, .ExternalRequester = "a@x",
                                                        .Timeout = Minutes(5)};
  EXPECT_EQ(errorOf(ValidateTargetRequiredParams("sectigo", &in)), "missing Sectigo CertificateProfileID");
  // Two hours against a limit of one, with the other fields filled so that the timeout is what
  // fails.
  in.ZeroSSLTargetDetails = types::ZeroSSLTargetDetails{.APIKey = "k", .Timeout = Hours(2),
                                                        .EmailValidationDetails = {.User = "u", .Password = "p",
                                                                                   .FQDN = "imap", .Port = "993"}};
  EXPECT_EQ(errorOf(ValidateTargetRequiredParams("zerossl", &in)),
            "requested timeout is too long (2h0m0s), must be within 1 hour");
  in.GodaddyTargetDetails = types::GodaddyTargetDetails{.Key = "k"};
  EXPECT_EQ(errorOf(ValidateTargetRequiredParams("godaddy", &in)), "missing Secret");
  in.GlobalSignGCCTargetDetails = types::GlobalSignGCCTargetDetails{.Username = "u"};
  EXPECT_EQ(errorOf(ValidateTargetRequiredParams("globalsign", &in)), "missing password");
  in.GlobalSignAtlasTargetDetails = types::GlobalSignAtlasTargetDetails{.APIKey = "k"};
  EXPECT_EQ(errorOf(ValidateTargetRequiredParams("globalsign_atlas", &in)), "missing API Secret");
}

// The live check of a GoDaddy target builds the test CA, which fails only
// when told to.
TEST(CATargetChecks, TheLiveCheckOfGoDaddyBuildsTheTestCA) {
  types::TargetTypeDetailsInput in;
  // Empty details are enough here: this call does not report the missing key and secret that the
  // required-parameter check would.
  in.GodaddyTargetDetails.emplace();
  {
    // The inner block ends this setting before the next one is made.
    testing::ScopedEnv fail("MOCK_CA_CLIENT_FAIL", "true");
    EXPECT_EQ(errorOf(validateTargetByType("godaddy", &in, false)), "mock public CA client creation failure");
  }
  // Only the exact text "true" causes the failure; "TRUE" does not.
  testing::ScopedEnv pass("MOCK_CA_CLIENT_FAIL", "TRUE");
  EXPECT_EQ(errorOf(validateTargetByType("godaddy", &in, false)), "");
}

TEST(CATargetChecks, CustomDnsNormalisesTheProviderAndRefusesTheUnsafeOnes) {
  EXPECT_EQ(customdns::NormalizeProviderName(" Route53 "), "route53");
  types::CustomDnsTargetDetails d{.ProviderType = " Route53 ", .Parameters = {{"AWS_REGION", "us-east-1"}}};
  EXPECT_EQ(errorOf(customdns::ValidateTargetParams(&d)), "");
  // The provider is judged before the parameters. "Manual" is reported as "manual", so the message
  // carries the normalised name, and " INFOBLOX_HOST " is likewise named without its spaces. The
  // last two rows use a parameter "K" unrelated to the provider and still pass: parameter names
  // are not matched against what a provider expects.
  struct Case {
    std::string provider;
    std::map<std::string, std::string> params;
    std::string want;
  } cases[] = {
      {"  ", {{"K", "V"}}, "missing required parameter - provider type"},
      {"exec", {{"K", "V"}}, "unsupported custom DNS provider: exec. See https://docs.morvelin.io/targets/custom-dns-providers"},
      {"Manual", {{"K", "V"}}, "unsupported custom DNS provider: manual. See https://docs.morvelin.io/targets/custom-dns-providers"},
      {"nosuch", {{"K", "V"}}, "unsupported custom DNS provider: nosuch. See https://docs.morvelin.io/targets/custom-dns-providers"},
      {"infoblox", {}, "missing required parameter - dns parameters"},
      {"infoblox", {{" ", "V"}}, "dns parameter key cannot be empty"},
      {"infoblox", {{" INFOBLOX_HOST ", " "}}, "dns parameter INFOBLOX_HOST cannot be empty"},
      {"zonomi", {{"K", "V"}}, ""},
      {"active24", {{"K", "V"}}, ""},
  };
  for (const auto& c : cases) {
    // Calls the check directly, so the messages are seen without the target-type table in between.
    types::CustomDnsTargetDetails e{.ProviderType = c.provider, .Parameters = c.params};
    EXPECT_EQ(errorOf(customdns::ValidateTargetParams(&e)), c.want) << c.provider;
  }
}

}  // namespace
}  // namespace morvelin::targets
