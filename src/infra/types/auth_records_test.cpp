// Auth-method inputs and outputs, identity proofs and universal-identity
// tokens, login sessions, PKCE and second-factor records: JSON forms and the
// small operations on them.
#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/types/auth_method_io.h"
#include "infra/types/identity_proofs.h"
#include "infra/types/login_sessions.h"

namespace morvelin::types {
namespace {

template <class T>
std::string ToJSON(const T& v) {
  auto r = json::Marshal(v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : "";
}

template <class T>
T FromJSON(std::string_view text) {
  T v{};
  auto r = json::Unmarshal(text, v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return v;
}

TEST(KerberosAuthMethod, UpdateKeysAndOwnerClearing) {
  UpdateAuthMethodWithKerberosAccessInput in;
  in.Name = "/krb";
  in.NewName = "/krb2";
  in.UpdateModes = {kUpdateDescription, kUpdateAuditLogsClaims};
  in.KerberosPayload.ProductTypes = {Product("sm")};
  // Absent owner: left out, the owner is kept.
  const std::string kept = ToJSON(in);
  EXPECT_EQ(
      kept,
      R"({"name":"/krb","newName":"/krb2","description":"","expires":0,"force_sub_claims":false,)"
      R"("delete_protection":false,"update_modes":["update_description","audit_logs_claims"],)"
      R"("rules":{"cidr_whitelist":"","gw_cidr_whitelist":"","jwt_ttl":0,"product_types":["sm"],)"
      R"("kerberos_access_rules":{"kerberos_krb5_conf":"","kerberos_keytab":"","ldap_url_address":"",)"
      R"("ldap_bind_dn":"","ldap_bind_password":"","ldap_user_dn":"","ldap_user_attr":"","ldap_group_dn":"",)"
      R"("ldap_group_attr":"","ldap_group_filter":"","ldap_certificate":"","ldap_anonymous_search":false}},)"
      R"("sign_public_key":"","unique_identifier":""})");
  // An empty owner is sent and clears it.
  in.Owner = "";
  EXPECT_NE(ToJSON(in).find(R"("description":"","owner":"","expires":0)"), std::string::npos);
  auto back = FromJSON<UpdateAuthMethodWithKerberosAccessInput>(ToJSON(in));
  ASSERT_TRUE(back.Owner.has_value());
  EXPECT_EQ(*back.Owner, "");
  EXPECT_EQ(back.NewName, "/krb2");
  EXPECT_FALSE(FromJSON<UpdateAuthMethodWithKerberosAccessInput>(kept).Owner.has_value());

  CreateAuthMethodWithKerberosAccessInput create;
  create.Owner = "";  // empty owner of a new auth method: not sent
  EXPECT_EQ(ToJSON(create).find("owner"), std::string::npos);
}

TEST(KerberosAuthMethod, GetOutputGoldenRoundTrip) {
  const std::string text =
      R"({"auth_method_name":"/krb","description":"d","account_id":"acc","auth_method_access_id":"p-1",)"
      R"("access_info":{"access_expires":0,"cidr_whitelist":"","gw_cidr_whitelist":"","jwt_ttl":60,)"
      R"("sub_claims_delimiters":[","],"rules_type":"kerberos","access_id_alias":"","force_sub_claims":false,)"
      R"("api_key_access_rules":null,"email_pass_access_rules":null,"azure_ad_access_rules":null,)"
      R"("oauth2_access_rules":null,"saml_access_rules":null,"oidc_access_rules":null,"ldap_access_rules":null,)"
      R"("k8s_access_rules":null,"aws_iam_access_rules":null,"alicloud_access_rules":null,)"
      R"("huawei_access_rules":null,"universal_identity_access_rules":null,"gcp_access_rules":null,)"
      R"("cert_access_rules":null,"oci_access_rules":null,"kerberos_access_rules":{"kerberos_krb5_conf":"k",)"
      R"("kerberos_keytab":"","ldap_url_address":"","ldap_bind_dn":"","ldap_bind_password":"","ldap_user_dn":"",)"
      R"("ldap_user_attr":"","ldap_group_dn":"","ldap_group_attr":"","ldap_group_filter":"","ldap_certificate":"",)"
      R"("ldap_anonymous_search":true},"product_types":null},"auth_method_roles_assoc":null,)"
      R"("client_permissions":["read"],"is_approved":true,"creation_date":"2024-01-02T03:04:05Z",)"
      R"("modification_date":"0001-01-01T00:00:00Z","delete_protection":false})";
  auto out = FromJSON<GetKerberosAuthMethodOutput>(text);
  EXPECT_EQ(out.AccessInfo.KerberosAccessRules.KerberosKrb5Conf, "k");
  EXPECT_TRUE(out.AccessInfo.KerberosAccessRules.LdapAnonymousSearch);
  ASSERT_TRUE(out.DeleteProtection.has_value());
  EXPECT_EQ(ToJSON(out), text);
}

TEST(AuthMethodIO, ListRecordsAndKerberosParams) {
  ListAuthMethodsInput list;
  list.AuthMethodTypes = {"ldap"};
  EXPECT_EQ(ToJSON(list), R"({"auth_method_types":["ldap"],"filter":"","pagination_token":""})");
  list.Owner = "me";
  list.IncludeSamlData = true;
  EXPECT_EQ(
      ToJSON(list),
      R"({"auth_method_types":["ldap"],"filter":"","owner":"me","pagination_token":"","include_saml_data":true})");
  ListAuthMethodsInPathByIdInput byId;
  byId.AuthMethodId = 9;
  byId.ItemsPerPage = 50;
  EXPECT_EQ(ToJSON(byId), R"({"auth_method_id":9,"filter":"","includes_folders":false,"pagination_token":"",)"
                          R"("auth_method_types":null,"items_per_page":50,"order_by":""})");
  auto page = FromJSON<ListAuthMethodsInPathOutput>(
      R"({"auth_methods":[{"auth_method_name":"/a","auth_method_id":3}],"folders":["/f"],"next_page":"t"})");
  ASSERT_EQ(page.AuthMethods.size(), 1u);
  EXPECT_EQ(page.AuthMethods[0].AuthMethodId, 3);
  EXPECT_EQ(page.Folders, std::vector<std::string>{"/f"});
  EXPECT_EQ(ToJSON(ResetAuthMethodAccessKeyOutput{"new"}), R"({"access_key":"new"})");
  EXPECT_EQ(ToJSON(DeleteAuthMethodsInPathInput{"/p"}), R"({"path":"/p"})");
  EXPECT_EQ(ToJSON(DeleteAuthMethodsInPathOutput{}), "{}");
  EXPECT_EQ(ToJSON(KerberosConfigReqParams{}), "{}");
  EXPECT_EQ(ToJSON(KerberosConfigReqParams{401}), R"({"status_code":401})");
  EXPECT_EQ(ToJSON(KerberosAuthParams{"p-k", "", "", "HTTP/gw", "u", true, "tok"}),
            R"({"access_id":"p-k","keytab_data":"","krb_5_conf_data":"","gateway_spn":"HTTP/gw",)"
            R"("username":"u","disable_pafxfast":true,"kerberos_token":"tok"})");
}

TEST(AuthMethodIO, CreateFamiliesCarryCommonSettingsAndRules) {
  // Every kind's input embeds the common settings and holds its own rules.
  CreateAuthMethodWithK8SAccessInput k8s;
  k8s.CreateAuthMethodCommonInput.Name = "/k8s";
  k8s.AccessRules = KubernetesAccessRules{};
  k8s.AccessRules->Namespaces = {"default"};
  CreateAuthMethodWithK8SAccessOutput k8sOut{"p-1", "PRIVATE"};
  EXPECT_EQ(k8sOut.PrivateKey, "PRIVATE");
  CreateAuthMethodWithUniversalIdentityAccessInput uid;
  uid.AccessRules = UniversalIdentityAccessRules{};
  uid.AccessRules->TTL = 60;
  CreateAuthMethodWithEmailAccessOutput emailOut{"p-2"};
  EXPECT_EQ(emailOut.AccessID, "p-2");
  UpdateAuthMethodLDAPAccessRulesInput ldap{"/ldap", LDAPAccessRules{}};
  UpdateAuthMethodLDAPAccessRulesOutput ldapOut{"KEY"};
  EXPECT_EQ(ldap.Name, "/ldap");
  EXPECT_EQ(ldapOut.PrivateKey, "KEY");

  UpdateAuthMethodInput update;
  EXPECT_FALSE(update.Owner.has_value());
  update.Owner = "";
  update.UpdateModes = {kUpdateExp,
                        kUpdateCIDR,
                        kUpdateGwCIDR,
                        kUpdateForceSubClaims,
                        kUpdateJwtTTL,
                        kUpdateDescription,
                        kUpdateAllowedClientType,
                        kUpdateProductTypes,
                        kUpdateSubClaimsDelimiters,
                        kUpdateMfa,
                        kUpdateAuditLogsClaims};
  EXPECT_EQ(update.UpdateModes.size(), 11u);
  EXPECT_EQ(update.UpdateModes.back(), "audit_logs_claims");
}

TEST(IdentityProofs, CloudIAMClaimMapHasSevenEntries) {
  AWSIAMResourceParams aws;
  aws.AccountID = "123";
  AnyMap m = aws.ConvertToMap();
  ASSERT_EQ(m.size(), 7u);
  for (const char* key :
       {"account_id", "arn", "user_name", "user_id", "role_name", "role_id", "resource_id"}) {
    ASSERT_TRUE(m.contains(key)) << key;
    ASSERT_NE(m[key].As<std::string>(), nullptr) << key;
  }
  EXPECT_EQ(*m["account_id"].As<std::string>(), "123");
  EXPECT_EQ(*m["role_id"].As<std::string>(), "");
  AliCloudResourceParams ali;
  ali.Arn = "acs:ram::1:role/r";
  EXPECT_EQ(*ali.ConvertToMap()["arn"].As<std::string>(), "acs:ram::1:role/r");
  EXPECT_EQ(
      ToJSON(aws),
      R"({"account_id":"123","arn":"","user_name":"","user_id":"","role_name":"","role_id":"","resource_id":""})");
}

TEST(IdentityProofs, ResourceParamsJSON) {
  GCPResourceParams gcp;
  gcp.Email = "sa@p.iam";
  gcp.IssuedAt = 1700000000;
  EXPECT_EQ(ToJSON(gcp), R"({"email":"sa@p.iam","iat":1700000000})");
  gcp.ProjectNumber = 12345678901;
  EXPECT_EQ(ToJSON(gcp), R"({"email":"sa@p.iam","project_number":12345678901,"iat":1700000000})");
  EXPECT_EQ(
      ToJSON(KubernetesResourceParams{}),
      R"({"service_account_name":"","service_account_uid":"","pod_name":"","pod_uid":"",)"
      R"("service_account_secret_name":"","namespace":"","config_name":"","config_id":"","k8s_id":""})");
  KerberosResourceParams krb;
  krb.LDAPCustomClaim = {{"group", {"admins"}}};
  EXPECT_EQ(ToJSON(krb),
            R"({"username":"","domain":"","custom_claims":[{"name":"group","values":["admins"]}]})");
  EXPECT_EQ(ToJSON(AzureADResourceParams{}),
            R"({"id":"","sub_id":"","grp":"","provider":"","type":"","name":"","custom_claims":null})");
  EXPECT_EQ(ToJSON(UniversalIdentityAccessRulesResourceParams{"t1", "c", "e"}),
            R"({"id":"t1","comment":"c","email":"e"})");
}

TEST(UniversalIdentity, TokenTreeNestsByTokenId) {
  const std::string text =
      R"({"number_of_tokens":3,"max_depth":2,"root":{"id":"r","ttl":60,"children":{"c1":{"depth":1,"id":"c1",)"
      R"("deny_rotate":true,"children":{"g1":{"depth":2,"id":"g1","revoked":true,"expired_date":"2025-01-01"}}}}}})";
  auto details = FromJSON<UniversalIdentityDetails>(text);
  EXPECT_EQ(details.MaxDepth, 2);
  const UIDTokenDetails& child = details.Root.Children.at("c1");
  EXPECT_TRUE(child.DenyRotate);
  const UIDTokenDetails& grandchild = child.Children.at("g1");
  EXPECT_EQ(grandchild.Depth, 2);
  EXPECT_TRUE(grandchild.Revoked);
  EXPECT_EQ(ToJSON(details), text);
  // The root is a record, written even when empty.
  EXPECT_EQ(ToJSON(UniversalIdentityDetails{}), R"({"root":{}})");
  UIDTokenDetails bad;
  EXPECT_FALSE(json::Unmarshal(R"({"depth":70000})", bad).has_value());
  EXPECT_FALSE(json::Unmarshal(R"({"children":{"c":{"children":[]}}})", bad).has_value());
  UniversalIdentityRevokeTokenInput revoke{"tok", kUIDRevokeAll, "", ""};
  EXPECT_EQ(revoke.RevokeType, "revokeAll");
}

TEST(LoginSessions, GatewayLoginStatesInlineTheSession) {
  OIDCGatewayLoginState oidc;
  oidc.LoginSession.AccessId = "p-o";
  oidc.LoginSession.RedirectUriAfterCallback = "https://cb";
  oidc.Nonce = "n";
  oidc.Sp = SpInternalKey("github");
  EXPECT_EQ(ToJSON(oidc), R"({"access_id":"p-o","redirect_uri":"https://cb","nonce":"n","sp":"github"})");

  const std::string saml =
      R"({"state":"s","access_id":"p-s","redirect_uri":"r","is_short_token":true,"product":"sm",)"
      R"("response_mode":"form","par_context":{"code_challenge":"cc","access_id":"p-s"},"request_id":"id-1",)"
      R"("original_client_ip":"10.0.0.1","client_type":"cli","enforce_client_type":true,"is_offline_auth":true})";
  auto state = FromJSON<SAMLGatewayLoginState>(saml);
  EXPECT_EQ(state.LoginSession.State, "s");
  ASSERT_TRUE(state.LoginSession.PARContext.has_value());
  EXPECT_EQ(state.LoginSession.PARContext->CodeChallenge, "cc");
  EXPECT_EQ(state.RequestID, "id-1");
  EXPECT_EQ(ToJSON(state), saml);
}

TEST(LoginSessions, AuthCodesAndExchange) {
  AuthCodeRecord rec;
  rec.AccessId = "p-1";
  rec.PKCEChallenge = PKCEChallenge{"cc", "S256", "", "", ""};
  EXPECT_EQ(ToJSON(rec),
            R"({"access_id":"p-1","pkce_challenge":{"code_challenge":"cc","code_challenge_method":"S256"}})");
  rec.Creds = GetTempTokenOutput{"t-x", 1700000000, "", ""};
  EXPECT_EQ(ToJSON(rec.Creds), R"({"token":"t-x","expires_at":1700000000})");

  // The public key travels as the JSON value it is.
  const std::string exchange =
      R"({"auth_code":"code","code_verifier":"v","public_jwk":{"kty":"EC","crv":"P-256","x":"a<b"}})";
  auto req = FromJSON<ExchangeAuthCodeRequest>(exchange);
  EXPECT_EQ(req.PublicJWK.text, R"({"kty":"EC","crv":"P-256","x":"a<b"})");
  EXPECT_EQ(
      ToJSON(req),
      R"({"auth_code":"code","code_verifier":"v","public_jwk":{"kty":"EC","crv":"P-256","x":"a\u003cb"}})");
  EXPECT_EQ(ToJSON(ExchangeAuthCodeRequest{"c", "", "", {}}), R"({"auth_code":"c"})");
  ExchangeAuthCodeRequest bad;
  bad.PublicJWK.text = "{not json";
  EXPECT_FALSE(json::Marshal(bad).has_value());

  EXPECT_EQ(ToJSON(PossibleAuthenticationsResponse{true}), R"({"multi_possible_accounts":true})");
  EXPECT_EQ(ToJSON(MFAInfo{MFAType("google"), true}), R"({"mfa_type":"google","is_active":true})");
  EXPECT_EQ(ToJSON(CreateMFARequestBodyParams{MFAType("email")}), R"({"mfa_type":"email"})");
  EXPECT_EQ(ToJSON(CreateMFAOutput{"png", "sec", MFAType("google")}),
            R"({"qr_code":"png","secret":"sec","mfa_type":"google"})");
  EXPECT_EQ(ToJSON(VerifyMFARequestBodyParams{"123456"}), R"({"otp":"123456"})");
}

TEST(HostileJSON, AuthRecords) {
  const char* docs[] = {
      R"({"rules":[]})",
      R"({"update_modes":"update_exp"})",
      R"({"newName":5})",
      R"({"rules":{"kerberos_access_rules":{"ldap_anonymous_search":"yes"}}})",
  };
  for (const char* doc : docs) {
    UpdateAuthMethodWithKerberosAccessInput v;
    EXPECT_FALSE(json::Unmarshal(doc, v).has_value()) << doc;
  }
  OIDCGatewayLoginState state;
  EXPECT_FALSE(json::Unmarshal(R"({"par_context":"x"})", state).has_value());
  EXPECT_FALSE(json::Unmarshal(R"({"access_id":)", state).has_value());
  ExchangeAuthCodeRequest req;
  EXPECT_FALSE(json::Unmarshal(R"({"public_jwk":{"a":})", req).has_value());
  GCPResourceParams gcp;
  EXPECT_FALSE(json::Unmarshal(R"({"iat":1e30})", gcp).has_value());
}

}  // namespace
}  // namespace morvelin::types
