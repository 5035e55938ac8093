// The Vault and Venafi live checks against servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>

#include "core/scoped_env.h"
#include "fake/cloud/venafi.h"
#include "remote/vault/vault_testing.h"
#include "targets/vault_venafi.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

using testing::ScopedEnv;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

class VaultLiveCheck : public ::testing::Test {
 protected:
  std::string Check(const std::string& token, const std::string& namespaces) {
    Details d;
    d.HashiVaultTargetDetails = types::HashiVaultTargetDetails{};
    d.HashiVaultTargetDetails->VaultURL = vault.Url();
    d.HashiVaultTargetDetails->VaultToken = token;
    d.HashiVaultTargetDetails->VaultNamespaces = namespaces;
    return errorOf(validateTargetByType("hashi_vault", &d, false));
  }
  // The namespaces the token was looked up in, in order.
  std::vector<std::string> Lookups() {
    std::vector<std::string> out;
    for (const auto& r : vault.Requests())
      if (r[0] == "/v1/auth/token/lookup-self") out.push_back(r[1]);
    return out;
  }
  ScopedEnv bypass{"BYPASS_DRY_RUN", nullptr};
  vault_testing::FakeVault vault;
  ScopedEnv ca{"VAULT_CACERT", vault.CaFile().c_str()};
};

TEST_F(VaultLiveCheck, EachNamespaceOnceInOrder) {
  EXPECT_EQ(Check("tok-a", "/, team-a,team-a"), "");
  EXPECT_EQ(Lookups(), (std::vector<std::string>{"", "team-a"}));
}

TEST_F(VaultLiveCheck, TheWildcardChecksEveryNamespaceTheTokenReaches) {
  EXPECT_EQ(Check("tok-a", "*"), "");
  // The token's own namespace first (its path), then the tree below it.
  auto seen = Lookups();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.end()), (std::vector<std::string>{"team-a", "team-a/x"}));
}

TEST_F(VaultLiveCheck, AFailureNamesItsNamespaceAndStops) {
  vault.deniedLookup = {"team-b"};
  const std::string err = Check("tok-a", "team-a,team-b,team-c");
  EXPECT_TRUE(err.starts_with("hashi-vault authentication error for namespace team-b: ")) << err;
  EXPECT_EQ(Lookups(), (std::vector<std::string>{"team-a", "team-b"}));

  struct Case {
    std::string token, namespaces, prefix;
  } cases[] = {
      {"tok-a", "   ", ""},
      {"tok-bad", "", "hashi-vault authentication error: "},
      {"", "", "missing root token"},
  };
  for (const auto& c : cases) EXPECT_TRUE(Check(c.token, c.namespaces).starts_with(c.prefix)) << c.token;
  EXPECT_EQ(Lookups().back(), "");
}

class VenafiLiveCheck : public ::testing::Test {
 protected:
  ScopedEnv bypass{"BYPASS_DRY_RUN", nullptr};
  ScopedEnv skip{"VENAFI_TPP_SKIP_TLS_VERIFICATION", nullptr};
  fake::FakeVenafi venafi;
  ScopedEnv trust{"MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA", venafi.pki.caCertPem.c_str()};
};

TEST_F(VenafiLiveCheck, CloudApiKey) {
  types::VenafiTargetDetails v{.VenafiApiKey = "cloud-api-key", .VenafiZone = "app\\zone",
                               .VenafiBaseURL = venafi.server->BaseUrl()};
  auto c = VenafiClient(v);
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_FALSE(c->TPP);
  v.VenafiApiKey = "revoked";
  Details d;
  d.VenafiTargetDetails = v;
  EXPECT_EQ(errorOf(validateTargetByType("venafi", &d, false)),
            "failed to get VenafiApi client: failed to authenticate: 401 Unauthorized");
}

TEST_F(VenafiLiveCheck, TppClientIdAndTheSkipSwitch) {
  types::VenafiTargetDetails v{.VenafiZone = "z", .VenafiBaseURL = venafi.server->BaseUrl(),
                               .VenafiAccessToken = "tpp-access-token", .VenafiRefreshToken = "r",
                               .VenafiUseTPP = true};
  ::testing::internal::CaptureStdout();
  auto c = VenafiClient(v);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(v.VenafiTPPClientID, "morvelin");
  EXPECT_EQ(c->ClientID, "morvelin");

  // A platform whose certificate nothing trusts: refused, unless the switch says "true".
  ScopedEnv untrusted("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA", nullptr);
  for (const char* value : {"yes", "1"}) {
    ScopedEnv s("VENAFI_TPP_SKIP_TLS_VERIFICATION", value);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(VenafiClient(v)) << value;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << value;
  }
  ScopedEnv s("VENAFI_TPP_SKIP_TLS_VERIFICATION", "TRUE");
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(VenafiClient(v));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("gateway-"), std::string::npos) << out;
  EXPECT_NE(out.find("VENAFI_TPP_SKIP_TLS_VERIFICATION environment variable found! Skipping TLS verification for "
                     "Venafi with TPP"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace morvelin::targets
