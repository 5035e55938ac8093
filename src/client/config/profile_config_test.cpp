#include "client/config/profile_config.h"

#include <gtest/gtest.h>

#include "client/config/profile.h"
#include "client/config/test_home.h"
#include "core/strconv.h"

namespace morvelin::config {
namespace {

using testing::TempHome;
using Precedence = TempHome;

TEST_F(Precedence, EnvironmentWinsOverTheProfileFile) {
  TomlKeys keys{{"gateway_url", "https://file-gw"},     {"default_location_prefix", "file"},
                {"cert_issuer_name", "file-issuer"},    {"cert_username", "file-user"},
                {"public_key_file_path", "/file.pub"},  {"legacy_signing_alg", "false"},
                {"trusted_tls_certificate", "/ca.pem"}, {"auth_via_gateway", "true"}};
  auto fileOnly = GetClientProfileConfig(&keys);
  ASSERT_TRUE(fileOnly);
  EXPECT_EQ(fileOnly->GatewayURL, "https://file-gw");
  EXPECT_EQ(fileOnly->GatewayURLs.CurlProxyURL, "");
  EXPECT_EQ(fileOnly->IsLegacySigningAlg, std::optional<bool>(false));

  setenv("MORVELIN_GATEWAY_URL", "https://env-gw", 1);
  setenv("MORVELIN_DEFAULT_LOCATION_PREFIX", "env", 1);
  setenv("MORVELIN_CERT_ISSUER_NAME", "env-issuer", 1);
  setenv("MORVELIN_CERT_USERNAME", "env-user", 1);
  setenv("MORVELIN_PUBLIC_KEY_FILE_PATH", "/env.pub", 1);
  setenv("MORVELIN_LEGACY_SIGNING_ALG_NAME", "True", 1);
  setenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", "/env-ca.pem", 1);
  auto c = GetClientProfileConfig(&keys);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GatewayURL, "https://env-gw");
  EXPECT_EQ(c->GatewayURLs.CurlProxyURL, "https://env-gw");
  EXPECT_EQ(c->GatewayURLs.ConfigureURL, "https://file-gw");
  EXPECT_EQ(c->Prefix, "env");
  EXPECT_EQ(c->CertIssuerName, "env-issuer");
  EXPECT_EQ(c->CertUsername, "env-user");
  EXPECT_EQ(c->PublicKeyFilePath, "/env.pub");
  EXPECT_EQ(c->IsLegacySigningAlg, std::optional<bool>(true));
  EXPECT_EQ(c->TrustedTLSCertificate, "/ca.pem");  // file only
  EXPECT_TRUE(c->AuthViaGateway);

  // An empty variable does not count.
  setenv("MORVELIN_DEFAULT_LOCATION_PREFIX", "", 1);
  EXPECT_EQ(GetClientProfileConfig(&keys)->Prefix, "file");
  setenv("MORVELIN_LEGACY_SIGNING_ALG_NAME", "maybe", 1);
  EXPECT_EQ(GetClientProfileConfig(&keys).error().Message(),
            "strconv.ParseBool: parsing \"maybe\": invalid syntax");
  unsetenv("MORVELIN_LEGACY_SIGNING_ALG_NAME");
  EXPECT_EQ(GetClientProfileConfig(nullptr)->IsLegacySigningAlg, std::nullopt);
}

TEST_F(Precedence, ProfileFileSettingsGoThroughTheEnvironment) {
  ClientProfile rec;
  rec.Prefix = "file";
  ASSERT_TRUE(UpdateClientProfileWithOIDC(&rec, "", "o", "p-o", ""));
  setenv("MORVELIN_DEFAULT_LOCATION_PREFIX", "env", 1);
  setenv("MORVELIN_GATEWAY_URL", "https://env-gw", 1);
  auto p = GetClientProfile("o");
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->Prefix, "env");
  EXPECT_EQ(p->GatewayURL, "https://env-gw");
  p->AuthViaGateway = true;
  EXPECT_FALSE(UsesGatewayFederatedAuth(&*p));  // no gateway_url in the file
  EXPECT_EQ(FederatedAuthGatewayURL(&*p), "");
  ApplyCommandGatewayURL(&*p, "https://cmd-gw");
  EXPECT_TRUE(UsesGatewayFederatedAuth(&*p));
  EXPECT_FALSE(UsesGatewayFederatedAuth(nullptr));
}

TEST(AddPrefix, Joins) {
  struct Case {
    std::string prefix, name, out;
  } cases[] = {
      {"team", "x", "/team/x"},      {"team/", "x", "/team/x"},     {"team", "/x", "/team/x"},
      {"team", "team/x", "/team/x"}, {"team", "/a/b", "/team/a/b"}, {"team", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(addPrefix(c.prefix, c.name), c.out) << c.prefix << " " << c.name;
}

struct Inner {
  std::string Target;
  std::vector<std::string> Items;
  void Reflect(reflect::Fields& f) {
    f("Target", Target, R"(cli:"target" prefixed:"true")");
    f("Items", Items, R"(cli:"item" prefixed:"true")");
  }
};
struct Base {
  std::string ProfileName;
  void Reflect(reflect::Fields& f) { f("ProfileName", ProfileName, R"(cli:"profile")"); }
};
struct SampleCmd {
  Base base;
  std::string Name;
  std::optional<std::string> NewName;
  std::optional<std::string> Enable;
  std::string Plain;
  Inner inner;
  std::optional<Inner> Extra;
  std::string GatewayURL;
  std::string ShortGatewayURL;
  std::string NotApplied;
  std::string NotAppliedNoDft;
  std::string Scim;
  void Reflect(reflect::Fields& f) {
    f.Embed("Base", base);
    f("Name", Name, R"(cli:"*n,name" prefixed:"true")");
    f("NewName", NewName, R"(cli:"new-name" prefixed:"true")");
    f("Enable", Enable, R"(cli:"enable")");
    f("Plain", Plain, R"(cli:"plain")");
    f("Inner", inner, "");
    f("Extra", Extra, "");
    f("GatewayURL", GatewayURL, R"(cli:"gateway-url" dft:"http://localhost:8000" ignoreDft:"true")");
    f("ShortGatewayURL", ShortGatewayURL, R"(cli:"u,gateway-url" dft:"http://localhost:8000")");
    f("NotApplied", NotApplied, R"(cli:"gateway-url" applyProfile:"false" dft:"http://d")");
    f("NotAppliedNoDft", NotAppliedNoDft, R"(cli:"gateway-url" applyProfile:"false")");
    f("Scim", Scim, R"(cli:"scim-gateway-url" dft:"http://s")");
  }
};

TEST(ApplyProfile, PrefixAndGatewayFlags) {
  ClientProfileConfig profile;
  profile.Prefix = "team";
  profile.GatewayURL = "https://profile-gw";
  SampleCmd cmd;
  cmd.Name = "/a/b";
  cmd.NewName = "team/c";
  cmd.Enable = "true";
  cmd.Plain = "p";
  cmd.inner.Target = "t";
  cmd.inner.Items = {"i1", "/i2"};
  cmd.Extra = Inner{"e", {}};
  cmd.ShortGatewayURL = "https://flag";
  profile.ApplyProfile(cmd);
  EXPECT_EQ(cmd.Name, "/team/a/b");
  EXPECT_EQ(cmd.NewName, std::optional<std::string>("/team/c"));
  EXPECT_EQ(cmd.Enable, std::optional<std::string>("true"));
  EXPECT_EQ(cmd.Plain, "p");
  EXPECT_EQ(cmd.inner.Target, "/team/t");
  EXPECT_EQ(cmd.inner.Items, (std::vector<std::string>{"/team/i1", "/team/i2"}));
  EXPECT_EQ(cmd.Extra->Target, "/team/e");
  EXPECT_EQ(cmd.GatewayURL, "https://profile-gw");
  EXPECT_EQ(cmd.ShortGatewayURL, "https://flag");
  EXPECT_EQ(cmd.NotApplied, "http://d");
  EXPECT_EQ(cmd.NotAppliedNoDft, "");
  EXPECT_EQ(cmd.Scim, "");
  EXPECT_EQ(cmd.base.ProfileName, "");

  // No profile gateway: the default; a "/" prefix is never joined.
  ClientProfileConfig empty;
  empty.Prefix = "/";
  SampleCmd bare;
  bare.Name = "x";
  empty.ApplyProfile(bare);
  EXPECT_EQ(bare.Name, "x");
  EXPECT_EQ(bare.GatewayURL, "http://localhost:8000");
  // An explicit prefix wins over the profile's.
  SampleCmd other;
  other.Name = "x";
  profile.ApplyProfile(other, "ops/");
  EXPECT_EQ(other.Name, "/ops/x");
}

// A prefix of nothing but blanks, whichever blank, or of the root alone is
// no prefix: every name stays as given, none goes under an invisible folder.
TEST(ApplyProfile, APrefixOfBlanksIsNoPrefix) {
  for (const char* prefix : {" ", "\t", "\xE3\x80\x80", "\xE2\x80\x8B", "\xC2\xA0/", "/\xE2\xA0\x80/", "\x1B",
                             "/ /", "//"}) {
    ClientProfileConfig profile;
    profile.Prefix = prefix;
    SampleCmd cmd;
    cmd.Name = "/a/b";
    cmd.inner.Items = {"i1"};
    profile.ApplyProfile(cmd);
    EXPECT_EQ(cmd.Name, "/a/b") << strconv::Quote(prefix);
    EXPECT_EQ(cmd.inner.Items, std::vector<std::string>{"i1"}) << strconv::Quote(prefix);
  }
  ClientProfileConfig shown;
  shown.Prefix = "\xE2\xA0\x81";
  SampleCmd cmd;
  cmd.Name = "x";
  shown.ApplyProfile(cmd);
  EXPECT_EQ(cmd.Name, "/\xE2\xA0\x81/x");
}

TEST(ProfileConfig, FlagProfileDefaultOrder) {
  ClientProfileConfig c;
  c.CertIssuerName = "profile";
  EXPECT_EQ(c.CertIssuerNamePrecedence("flag", "dft"), "flag");
  EXPECT_EQ(c.CertIssuerNamePrecedence("", "dft"), "profile");
  EXPECT_EQ(c.CertUsernamePrecedence("", "dft"), "dft");
  EXPECT_EQ(c.IsLegacySigningAlgPrecedence(std::nullopt, false), std::optional<bool>(false));
  c.IsLegacySigningAlg = true;
  EXPECT_EQ(c.IsLegacySigningAlgPrecedence(std::nullopt, false), std::optional<bool>(true));
  EXPECT_EQ(c.IsLegacySigningAlgPrecedence(false, true), std::optional<bool>(false));
}

TEST(AccessTypes, NamesAliasesAndPredicates) {
  EXPECT_EQ(*NewAccessType("api_key"), "access_key");
  EXPECT_EQ(*NewAccessType("okta_saml"), "saml");
  EXPECT_TRUE(NewAccessType("api_key")->IsSupportAuthCache());
  for (std::string bad : {"API_KEY", "Saml", " saml"}) {
    EXPECT_EQ(NewAccessType(bad).error().Message(), "invalid access type " + bad);
  }
  EXPECT_EQ(NewAccessType("").error().Message(), "invalid access type ");
  EXPECT_TRUE(AccessType("oci").IsCloud());
  EXPECT_FALSE(AccessType("k8s").IsCloud());
  EXPECT_FALSE(AccessType("api_key").IsSupportAuthCache());
  EXPECT_TRUE(AccessType("oidc").IsFederatedIdentityProtocol());
  EXPECT_FALSE(AccessType("kerberos").IsSupportAuthCache());
  EXPECT_FALSE(CertAuthMode("browser").IsBrowser());
  EXPECT_TRUE(CertAuthMode("Browser").IsBrowser());
}

}  // namespace
}  // namespace morvelin::config
