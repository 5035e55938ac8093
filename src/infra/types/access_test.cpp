// Access-rule types, client-type tables, package tables, environments and
// auth methods.
#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/types/access_types.h"
#include "infra/types/auth_methods.h"
#include "infra/types/tables.h"

namespace morvelin::types {
namespace {

template <class T>
std::string ToJSON(const T& v) {
  auto r = json::Marshal(v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : "";
}

std::string ErrorText(const Result<void>& r) { return r ? "" : r.error().Message(); }

TEST(AccessRulesType, TagsBothWays) {
  const std::pair<const char*, char> rows[] = {
      {"api_key", 'a'},  {"azure_ad", 'z'},   {"oauth2", 'o'},
      {"saml2", 's'},    {"ldap", 'l'},       {"aws_iam", 'w'},
      {"alicloud", 'y'}, {"oidc", 'i'},       {"universal_identity", 'u'},
      {"gcp", 'g'},      {"k8s", 'k'},        {"cert", 'c'},
      {"oci", 'r'},      {"email_pass", 'e'}, {"huawei", 'h'},
      {"kerberos", 'b'},
  };
  for (const auto& [type, tag] : rows) {
    auto t = AccessRulesType(type).Tag();
    ASSERT_TRUE(t.has_value()) << type;
    EXPECT_EQ(*t, tag);
    auto back = AccessTagToAccessType(tag);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, type);
  }
  EXPECT_EQ(AccessRulesType("API_KEY").Tag().error().Message(), "undefine tag for access type: API_KEY");
  EXPECT_EQ(AccessTagToAccessType('x').error().Message(), "undefine access type to tag: 120");
}

TEST(AccessRulesType, Predicates) {
  EXPECT_TRUE(AccessRulesType("kerberos").IsKerberos());
  EXPECT_FALSE(AccessRulesType("Kerberos").IsKerberos());
  EXPECT_TRUE(AccessRulesType("saml2").IsHumanPersonalFolderAuth());
  EXPECT_FALSE(AccessRulesType("k8s").IsHumanPersonalFolderAuth());
  EXPECT_TRUE(AccessRulesType("email_pass").IsUniqueIdentifierNotSupported());
  EXPECT_TRUE(AccessRulesType("oidc").IsSuperAdminAccessRulesTypes());
  EXPECT_FALSE(AccessRulesType("ldap").IsSuperAdminAccessRulesTypes());
  EXPECT_TRUE(AccessRulesType("ldap").IsGwAssociate());
  EXPECT_EQ(ValidAccessTypes().size(), 15u);
  EXPECT_FALSE(IsValidAccessType("huawei"));
  EXPECT_TRUE(AccessRulesType("huawei").Tag().has_value());
  EXPECT_TRUE(LookupDefaultClientTypes("huawei").has_value());
}

TEST(ClientTypes, Tables) {
  EXPECT_EQ(ClientTypeByHeader("go"), "sdk");
  EXPECT_EQ(ClientTypeByHeader("console-webui"), "ui");
  EXPECT_EQ(ClientTypeByHeader("custom-thing"), "custom-thing");
  EXPECT_FALSE(LookupClientTypeByHeader("custom-thing").has_value());
  EXPECT_EQ(LookupInternalClientTypeBucket("client/cli/cmd"), std::optional<std::string>("cli"));
  EXPECT_FALSE(LookupInternalClientTypeBucket("cli").has_value());
  EXPECT_EQ(*LookupClientTypeLabel("curl_proxy-undeclared"), "Gateway API");
  EXPECT_EQ(*LookupClientTypeLabel("tvx"), "Trellant");
  EXPECT_EQ(*LookupDefaultClientTypes("ldap"), (std::vector<std::string>{"cli", "sdk", "ui", "mobile"}));
  EXPECT_EQ(*LookupDefaultClientTypes("k8s"), (std::vector<std::string>{"cli", "sdk"}));
  EXPECT_EQ(LookupDefaultClientTypes("jwt")->size(), 2u);
  EXPECT_FALSE(DefaultClientTypeAllowed("saml2", "gateway-admin"));
  EXPECT_TRUE(DefaultClientTypeAllowed("saml2", "extension"));
  EXPECT_FALSE(LookupDefaultClientTypes("unknown").has_value());
  EXPECT_EQ(ClientTypeBucketLabels().at("sdk"), "Gateway API");
}

TEST(KeyTypeTables, Membership) {
  EXPECT_EQ(ClassicKeyTypes().size(), 21u);
  EXPECT_TRUE(IsClassicKeyTypeValid("GPG"));
  EXPECT_FALSE(IsClassicKeyTypeValid("GPGEd25519"));
  EXPECT_TRUE(GPGClassicKeyTypes().contains("GPGEd25519"));
  EXPECT_TRUE(Algorithm("AES128CBC_HMACSHA2").IsAES());
  EXPECT_TRUE(Algorithm("RSA4096").IsRSA());
  EXPECT_TRUE(Algorithm("Ed25519").IsEd25519());
  EXPECT_EQ(ErrorText(SigningAlgorithm("EdDSA").Valid()), "");
  EXPECT_EQ(ErrorText(SigningAlgorithm("rs256").Valid()), "rs256 is not a valid signing algorithm");
  EXPECT_EQ(ErrorText(SigningAlgorithm("PS256").Valid()), "PS256 is not a valid signing algorithm");
  EXPECT_EQ(ErrorText(SigningAlgorithm("").Valid()), " is not a valid signing algorithm");
}

TEST(Tables, SetsAndPatterns) {
  EXPECT_TRUE(ItemSubTypes().contains("oauth_authorization_code"));
  EXPECT_TRUE(TvxClientTypes().contains("DesktopApp"));
  EXPECT_TRUE(ValidDiscoveryTypes().contains("computers"));
  EXPECT_TRUE(MatchBlankTarget("_blank"));
  EXPECT_FALSE(MatchBlankTarget("_blank "));
  EXPECT_TRUE(MatchNoopenerRel("noreferrer noopener"));
  EXPECT_FALSE(MatchNoopenerRel("noopener"));
  EXPECT_TRUE(ContainsDomainLike("visit Example.COM today"));
  EXPECT_FALSE(ContainsDomainLike("no domain here."));
  EXPECT_TRUE(ContainsURLLike("go to evil.example/path?x=1"));
  EXPECT_FALSE(ContainsURLLike("evil.example alone"));
}

TEST(Tenant, IdentifyAndTags) {
  struct Case {
    const char* address;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {"https://nothing.example.org", ""},
      {"http://127.0.0.1:8000", "local"},
      {"https://api.eu.morvelin.io", "eu"},
      {"https://api.mus.morvelin.io", "us"},
      {"https://dc1.morvelin.io.eu.x", "dc1"},   // a dedicated environment is tested before the regions
      {"https://api.eu.dc3.morvelin.io", "eu"},  // the regions are tested before this dedicated one
      {"https://console.morvelin.io", "mte"},
  };
  for (const Case& c : cases) EXPECT_EQ(IdentifyTenant(c.address), c.want) << c.address;
  EXPECT_EQ(*TenantType("MTE").GetTag(), 'm');
  EXPECT_EQ(TenantType("nope").GetTag().error().Message(), "undefined tag for tenant type: nope");
  EXPECT_EQ(TenantType("nope").Tag(), 0);
  EXPECT_TRUE(TenantType("mte").IsMTE());
  EXPECT_TRUE(TenantType("dc1-dev").IsMultiTenant());
  EXPECT_FALSE(TenantType("dc1").IsMultiTenant());
  EXPECT_NE(TenantType("dc1-acc").Tag(), 0);
}

TEST(AuthMethodAccessInfo, JwtCacheTTL) {
  AuthMethodAccessInfo info;
  EXPECT_EQ(JwtCacheTTL(info, Duration(0)), Minutes(60));
  info.JwtTtl = 15;
  EXPECT_EQ(JwtCacheTTL(info, Duration(0)), Minutes(15));
  EXPECT_EQ(JwtCacheTTL(info, Seconds(90)), Seconds(90));
  info.JwtTtl = -4;
  EXPECT_EQ(JwtCacheTTL(info, Duration(-1)), Minutes(60));
}

TEST(AuthMethodAccessInfo, OfflineMint) {
  EXPECT_FALSE(SupportsOfflineTokenMint(nullptr));
  AuthMethodAccessInfo info;
  info.AccessRulesType = "api_key";
  EXPECT_FALSE(SupportsOfflineTokenMint(&info));
  info.OIDCAccessRules.emplace();
  EXPECT_TRUE(SupportsOfflineTokenMint(&info));
  AuthMethodAccessInfo k8s;
  k8s.AccessRulesType = "k8s";
  EXPECT_TRUE(SupportsOfflineTokenMint(&k8s));
}

TEST(SubClaimsDelimiters, Limits) {
  EXPECT_EQ(ErrorText(ValidateSubClaimsDelimiters({})), "");
  EXPECT_EQ(ErrorText(ValidateSubClaimsDelimiters({",", ";", "::", "abcd"})), "");
  EXPECT_EQ(ErrorText(ValidateSubClaimsDelimiters({",", ";", "|", "/", "-"})),
            "invalid amount of delimiters. Max supported amount of delimiters is: 4");
  EXPECT_EQ(ErrorText(ValidateSubClaimsDelimiters({",", "abcde"})),
            "invalid sub claims delimiter length, delimiter: abcde. delimiter max size: 4");
  EXPECT_EQ(ErrorText(ValidateSubClaimsDelimiters({""})),
            "invalid sub claims delimiter length, delimiter: . delimiter max size: 4");
}

TEST(AuthMethodAccessInfo, Scan) {
  AuthMethodAccessInfo info;
  std::string text = R"({"rules_type":"k8s","jwt_ttl":30,"k8s_access_rules":{"audience":"aud"}})";
  ASSERT_EQ(ErrorText(info.Scan(Any::Of(std::vector<uint8_t>(text.begin(), text.end())))), "");
  EXPECT_EQ(info.AccessRulesType, "k8s");
  EXPECT_EQ(info.JwtTtl, 30);
  ASSERT_TRUE(info.KubernetesAccessRules.has_value());
  EXPECT_EQ(info.KubernetesAccessRules->Audience, "aud");
  EXPECT_EQ(ErrorText(info.Scan(Any::Of(std::string("{}")))),
            "value field must be a []byte, got string instead");
  EXPECT_EQ(ErrorText(info.Scan(Any())), "value field must be a []byte, got <nil> instead");
}

TEST(AuthMethod, GoldenRoundTrip) {
  constexpr std::string_view fixture =
      R"({"auth_method_name":"/am","description":"","account_id":"acc","auth_method_access_id":"p-abcdefghijkluvw",)"
      R"("access_info":{"access_expires":0,"cidr_whitelist":"","gw_cidr_whitelist":"","jwt_ttl":60,)"
      R"("sub_claims_delimiters":[","],"rules_type":"saml2","access_id_alias":"","force_sub_claims":false,)"
      R"("api_key_access_rules":null,"email_pass_access_rules":null,"azure_ad_access_rules":null,)"
      R"("oauth2_access_rules":null,"saml_access_rules":{"idp_metadata_url":"https://idp","idp_metadata_xml":"",)"
      R"("allowed_redirect_URIs":null,"unique_identifier":"email","bound_attributes":[{"name":"g","values":["a"]}],)"
      R"("use_dedicated_saml_urls":false,"authorized_gw_cluster_name":"gw1"},"oidc_access_rules":null,)"
      R"("ldap_access_rules":null,"k8s_access_rules":null,"aws_iam_access_rules":null,"alicloud_access_rules":null,)"
      R"("huawei_access_rules":null,"universal_identity_access_rules":null,"gcp_access_rules":null,)"
      R"("cert_access_rules":null,"oci_access_rules":null,"kerberos_access_rules":null,"product_types":["sm"]},)"
      R"("auth_method_roles_assoc":[{"role_name":"admin","rules":{"path_rules":null,"admin":true}}],)"
      R"("client_permissions":null,"is_approved":true,"creation_date":"0001-01-01T00:00:00Z",)"
      R"("modification_date":"0001-01-01T00:00:00Z","expiration_events":[{"seconds_before":60}],"auth_method_id":5})";
  AuthMethod am;
  ASSERT_TRUE(json::Unmarshal(fixture, am).has_value());
  ASSERT_TRUE(am.AccessInfo.SamlAccessRules.has_value());
  EXPECT_EQ(am.AccessInfo.SamlAccessRules->AuthViaGwConfig.AuthorizedGwClusterName, "gw1");
  EXPECT_TRUE(am.AuthMethodRolesAssoc.at(0).IsAdmin());
  EXPECT_EQ(ToJSON(am), fixture);
  EXPECT_EQ(AccessRulesType(am.AccessInfo.AccessRulesType).IsSAML(), true);
}

}  // namespace
}  // namespace morvelin::types

namespace morvelin::types {
namespace {

TEST(ProductForAuthMethodClassification, CodesInAnyCase) {
  for (const auto& [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"sm", "sm"}, {"TVX", "tvx"}, {"Pm", "pm"}, {"dp", "dp"}, {"CA", "ca"}, {"kvt", "kvt"}}) {
    auto p = GetProductFromStringForAuthMethodClassification(in);
    ASSERT_TRUE(p.has_value()) << in;
    EXPECT_EQ(p->str(), want);
  }
  for (const std::string in : {"", "ai", "account", " sm", "secrets"}) {
    auto p = GetProductFromStringForAuthMethodClassification(in);
    ASSERT_FALSE(p.has_value()) << in;
    EXPECT_EQ(p.error().Message(), "invalid product type: " + in);
  }
}

}  // namespace
}  // namespace morvelin::types
