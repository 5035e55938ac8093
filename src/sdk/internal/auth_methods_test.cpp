#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/auth_forward_testing.h"
#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;

class AuthMethods : public forwardtest::ForwardTest {};

TEST_F(AuthMethods, ListingsForwardOneRequest) {
  Run({
      {"list auth methods", "ListAuthMethods",
       [](AdminClient& c) {
         duz::ListAuthMethodsInput in;
         in.AuthMethodTypes = {"api_key", "saml2"};
         in.IncludeSamlData = true;
         return AsJson(c.ListAuthMethods(in));
       },
       "GET", "/auth-methods", "auth_method_types=api_key%2Csaml2&filter=&include_saml_data=true", std::nullopt,
       R"({"next_page":"pg-3"})", {R"("next_page":"pg-3")"}},
      {"list auth methods in path", "ListAuthMethodsInPath",
       [](AdminClient& c) {
         duz::ListAuthMethodsInPathInput in;
         in.Path = "/team";
         return AsJson(c.ListAuthMethodsInPath(in));
       },
       "GET", "/auth-methods-in-path", "filter=&includes_folders=false&path=%2Fteam", std::nullopt, "null", {"null"}},
      {"list auth methods in path by id", "ListAuthMethodsInPathById",
       [](AdminClient& c) {
         duz::ListAuthMethodsInPathByIdInput in;
         in.AuthMethodId = 12;
         return AsJson(c.ListAuthMethodsInPathById(in));
       },
       "GET", "/auth-methods-in-path-by-id", "auth_method_id=12", std::nullopt, R"({"next_page":"x"})",
       {R"("next_page":"x")"}},
      {"auth method folders", "ListAuthMethodsFolders",
       [](AdminClient& c) { return AsJson(c.ListAuthMethodsFolders({})); }, "GET", "/auth-methods-folders", "",
       std::nullopt, R"({"folders":["/f"]})", {R"("/f")"}},
  });
}

TEST_F(AuthMethods, ReadAndDeleteForwardOneRequest) {
  Run({
      {"get auth method", "GetAuthMethod",
       [](AdminClient& c) { return AsJson(c.GetAuthMethod({.Name = "/am"})); }, "GET", "/auth-method/",
       "access_id=&auth_method_id=&auth_method_name=%2Fam", std::nullopt, R"({"auth_method_name":"/am"})",
       {R"("auth_method_name":"/am")"}},
      {"delete auth method", "DeleteAuthMethod",
       [](AdminClient& c) { return AsJson(c.DeleteAuthMethod({.Name = "/am"})); }, "DELETE", "/auth-method/",
       "auth_method_name=%2Fam", std::nullopt, "", {"{}"}},
  });
}

class AuthMethodWrites : public forwardtest::AuthForwardTest {
 protected:
  void IssueSetCreds(const std::string& creds = "set-creds-1") {
    auth_->Enqueue(fake::Reply::Json(200, R"({"credential":")" + creds + R"("})"));
  }
  static nlohmann::json Body(const fake::RecordedRequest& r) {
    auto v = nlohmann::json::parse(r.body, nullptr, false);
    EXPECT_FALSE(v.is_discarded()) << r.body;
    return v;
  }
};

TEST_F(AuthMethodWrites, ApiKeyCreationSendsThePublicHalfOfTheReturnedKey) {
  IssueSetCreds();
  duz_->Server().Enqueue(fake::Reply::Json(201, R"({"auth_method_access_id":"p-new"})"));
  types::CreateAuthMethodInput in;
  in.CreateAuthMethodCommonInput.Name = " team / ci ";
  in.CreateAuthMethodCommonInput.CIDRWhitelist = {"10.0.0.0/8", "192.168.0.0/16"};
  auto out = client_->CreateAuthMethod(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->AccessID, "p-new");

  auto scalar = urlx::Base64StdDecode(out->APIKey);
  ASSERT_TRUE(scalar.has_value());
  EXPECT_LE(scalar->size(), 32u);
  EXPECT_GE(scalar->size(), 1u);

  auto authReqs = auth_->Requests();
  ASSERT_EQ(authReqs.size(), 1u);
  EXPECT_EQ(authReqs[0].path, "/set-duz-access-creds");
  auto sent = Body(authReqs[0]);
  EXPECT_EQ(sent["update_modes"].dump(), "null");
  EXPECT_EQ(sent["access_rules_type"].get<std::string>(), "api_key");
  EXPECT_EQ(sent["rules"]["cidr_whitelist"].get<std::string>(), "10.0.0.0/8,192.168.0.0/16");
  EXPECT_EQ(sent["rules"]["api_key_access_rules"]["alg"].get<std::string>(), "ECDSA_P256_SHA256");
  std::string sentKey = sent["rules"]["api_key_access_rules"]["key"].get<std::string>();

  // The public key sent belongs to the returned scalar.
  const auto* ecdsa = crypto_ex::SharedCryptoAdapter().Ecdsa();
  auto restored = ecdsa->RestoreKeyFromSeed(
      crypto_ex::ByteView(reinterpret_cast<const uint8_t*>(scalar->data()), scalar->size()), crypto_ex::Curve::P256);
  ASSERT_TRUE(restored.has_value()) << restored.error().Message();
  auto pem = ecdsa->ConvertPublicKeyToPEM(restored->Public());
  ASSERT_TRUE(pem.has_value());
  std::string body;
  for (size_t pos = 0; pos < pem->size();) {
    size_t end = pem->find('\n', pos);
    if (end == std::string::npos) end = pem->size();
    std::string line = pem->substr(pos, end - pos);
    if (!line.starts_with("-----")) body += line;
    pos = end + 1;
  }
  EXPECT_EQ(sentKey, body);

  auto reqs = duz_->Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/auth-method");
  EXPECT_EQ(reqs[0].query.at("new_auth_method_name"), std::vector<std::string>{"team/ci"});
  auto dbody = Body(reqs[0]);
  EXPECT_EQ(dbody["set_auth_method_creds"].get<std::string>(), "set-creds-1");
  EXPECT_FALSE(dbody.contains("owner"));
  EXPECT_FALSE(dbody.contains("mfa_type"));
  EXPECT_EQ(reqs[0].body.find(out->APIKey), std::string::npos);
}

TEST_F(AuthMethodWrites, BlockedPrefixFailsWithCode10BeforeAnyRequest) {
  ::setenv("DENY_OBJECT_PREFIX", "/secret", 1);
  auto c = NewClient(NewConfig(duz_->BaseUrl(), {WithStaticCreds(forwardtest::StaticCreds(), "p-static"),
                                                 WithAuthURL(auth_->BaseUrl())}));
  ::unsetenv("DENY_OBJECT_PREFIX");
  ASSERT_TRUE(c.has_value());
  types::CreateAuthMethodInput in;
  in.CreateAuthMethodCommonInput.Name = "/secret/am";
  auto out = (*c)->CreateAuthMethod(in);
  ASSERT_FALSE(out.has_value());
  const auto* apiErr = As<common::ApiError>(out.error());
  ASSERT_NE(apiErr, nullptr) << out.error().Message();
  EXPECT_EQ(apiErr->ErrorCode, common::ErrCodeForbidden);
  EXPECT_NE(out.error().Message().find("create auth method action blocked"), std::string::npos)
      << out.error().Message();
  EXPECT_TRUE(auth_->Requests().empty());
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

TEST_F(AuthMethodWrites, UniqueIdentifierIsRequiredBeforeAnyRequest) {
  struct Case {
    std::function<Result<std::string>(AdminClient&)> call;
    std::string message;
  };
  std::vector<Case> cases = {
      {[](AdminClient& c) {
         types::CreateAuthMethodWithOAuth2AccessInput in;
         in.AccessRules.emplace();
         return AsJson(c.CreateAuthMethodWithOAuth2Access(in));
       },
       "Unique Identifier must be set for auth method of type OIDC/JWT"},
      {[](AdminClient& c) {
         types::CreateAuthMethodWithSAMLAccessInput in;
         in.AccessRules.emplace();
         return AsJson(c.CreateAuthMethodWithSAMLAccess(in));
       },
       "Unique Identifier must be set for auth method of type SAML"},
      {[](AdminClient& c) {
         types::CreateAuthMethodWithOIDCAccessInput in;
         in.AccessRules.emplace();
         return AsJson(c.CreateAuthMethodWithOIDCAccess(in));
       },
       "Unique Identifier must be set for auth method of type OIDC"},
      {[](AdminClient& c) { return AsJson(c.CreateAuthMethodWithOIDCAccess({})); }, "access rules are required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = c.call(*client_);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.message);
  }
  EXPECT_TRUE(auth_->Requests().empty());
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

TEST_F(AuthMethodWrites, LdapKeyPairAtCreationAndUpdate) {
  // A text that is no boolean generates a pair at creation.
  IssueSetCreds();
  duz_->Server().Enqueue(fake::Reply::Json(201, R"({"auth_method_access_id":"p-ldap"})"));
  types::CreateAuthMethodWithLDAPAccessInput in;
  in.CreateAuthMethodCommonInput.Name = "/ldap";
  in.AccessRules.emplace();
  in.AccessRules->GenKeyPair = "yes";
  auto out = client_->CreateAuthMethodWithLDAPAccess(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->AccessID, "p-ldap");
  auto pem = urlx::Base64StdDecode(out->PrivateKey);
  ASSERT_TRUE(pem.has_value());
  EXPECT_TRUE(pem->starts_with("-----BEGIN RSA PRIVATE KEY-----")) << *pem;
  auto sent = Body(auth_->Requests().at(0));
  EXPECT_FALSE(sent["rules"]["ldap_access_rules"]["key"].get<std::string>().empty());
  EXPECT_EQ(auth_->Requests().at(0).body.find(out->PrivateKey), std::string::npos);

  // The same text refuses an update before any request.
  auth_->ClearRequests();
  duz_->Server().ClearRequests();
  types::UpdateAuthMethodLDAPAccessRulesInput up;
  up.Name = "/ldap";
  up.AccessRules.emplace();
  up.AccessRules->GenKeyPair = "yes";
  auto refused = client_->UpdateAuthMethodLDAPAccessRules(up);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), R"(invalid gen-key value: strconv.ParseBool: parsing "yes": invalid syntax)");
  EXPECT_TRUE(auth_->Requests().empty());

  // "false" generates nothing.
  up.AccessRules->GenKeyPair = "false";
  up.AccessRules->PubKeyValue = "given-key";
  IssueSetCreds("set-creds-2");
  duz_->Server().Enqueue(fake::Reply::Json(202, ""));
  auto kept = client_->UpdateAuthMethodLDAPAccessRules(up);
  ASSERT_TRUE(kept.has_value()) << kept.error().Message();
  EXPECT_EQ(kept->PrivateKey, "");
  auto upSent = Body(auth_->Requests().at(0));
  EXPECT_EQ(upSent["update_modes"].dump(), R"(["update_ldap"])");
  EXPECT_EQ(upSent["access_rules_type"].get<std::string>(), "ldap");
  EXPECT_EQ(upSent["rules"]["ldap_access_rules"]["key"].get<std::string>(), "given-key");
  auto reqs = duz_->Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].rawQuery, "auth_method_name=%2Fldap&new_auth_method_name=%2Fldap");
  EXPECT_EQ(Body(reqs[0])["set_auth_method_creds"].get<std::string>(), "set-creds-2");
}

TEST_F(AuthMethodWrites, EmailCreationSendsTheMfaType) {
  IssueSetCreds();
  duz_->Server().Enqueue(fake::Reply::Json(201, R"({"auth_method_access_id":"p-mail"})"));
  types::CreateAuthMethodWithEmailAccessInput in;
  in.CreateAuthMethodCommonInput.Name = "/mail";
  in.CreateAuthMethodCommonInput.Owner = "me";
  in.AccessRules.emplace();
  in.AccessRules->Email = "a@b.c";
  in.AccessRules->MfaType = "totp";
  auto out = client_->CreateAuthMethodWithEmailAccess(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  auto body = Body(duz_->Server().Requests().at(0));
  EXPECT_EQ(body["mfa_type"].get<std::string>(), "totp");
  EXPECT_EQ(body["owner"].get<std::string>(), "me");
}

TEST_F(AuthMethodWrites, AttributeUpdateAsksForSetCredentialsOnlyWithUpdateModes) {
  duz_->Server().Enqueue(fake::Reply::Json(202, ""));
  types::UpdateAuthMethodInput in;
  in.Name = "/am";
  in.NewName = " /am2 ";
  in.Owner = "";
  auto out = client_->UpdateAuthMethod(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_TRUE(auth_->Requests().empty());
  auto reqs = duz_->Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].query.at("new_auth_method_name"), std::vector<std::string>{" /am2 "});
  auto body = Body(reqs[0]);
  EXPECT_FALSE(body.contains("set_auth_method_creds"));
  EXPECT_EQ(body["owner"].get<std::string>(), "");

  // With "update_mfa" the e-mail rules carry only the MFA type.
  duz_->Server().ClearRequests();
  IssueSetCreds();
  duz_->Server().Enqueue(fake::Reply::Json(202, ""));
  in.UpdateModes = {"update_mfa"};
  in.MfaType = "email";
  ASSERT_TRUE(client_->UpdateAuthMethod(in).has_value());
  auto sent = Body(auth_->Requests().at(0));
  EXPECT_EQ(sent["access_rules_type"].get<std::string>(), "");
  EXPECT_EQ(sent["rules"]["email_pass_access_rules"]["mfa_type"].get<std::string>(), "email");
  EXPECT_EQ(sent["rules"]["email_pass_access_rules"].value("email", ""), "");
  EXPECT_EQ(Body(duz_->Server().Requests().at(0))["set_auth_method_creds"].get<std::string>(), "set-creds-1");
}

TEST_F(AuthMethodWrites, KerberosUpdateSendsTheFixedModesThenTheRules) {
  IssueSetCreds("attrs");
  duz_->Server().Enqueue(fake::Reply::Json(202, ""));
  IssueSetCreds("rules");
  duz_->Server().Enqueue(fake::Reply::Json(202, ""));
  types::UpdateAuthMethodWithKerberosAccessInput in;
  in.Name = "/krb";
  in.NewName = "/krb2";
  in.KerberosPayload.AllowedClientTypes = {""};
  in.SignPublicKey = "spk";
  ASSERT_TRUE(client_->UpdateAuthMethodKerberosAccessRules(in).has_value());
  auto authReqs = auth_->Requests();
  ASSERT_EQ(authReqs.size(), 2u);
  EXPECT_EQ(Body(authReqs[0])["update_modes"].dump(),
            R"(["update_exp","update_force_sub_claims","update_cidr","update_gw_cidr","update_jwt_ttl",)"
            R"("update_description","audit_logs_claims"])");
  auto second = Body(authReqs[1]);
  EXPECT_EQ(second["update_modes"].dump(), R"(["update_kerberos"])");
  EXPECT_EQ(second["rules"]["kerberos_access_rules"].dump().find("spk") != std::string::npos, true);
  auto reqs = duz_->Server().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].query.at("auth_method_name"), std::vector<std::string>{"/krb2"});
}

TEST_F(AuthMethodWrites, ScimSettingsOnlyForSamlAndOidc) {
  types::UpdateAuthMethodScimSettingsInput in;
  in.Name = "/am";
  in.RulesType = "saml";
  in.Scim.emplace();
  auto r = client_->UpdateAuthMethodScimSettings(in);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "SCIM provisioning is supported only for SAML and OIDC auth methods");
  in.RulesType = "oidc";
  in.Scim.reset();
  r = client_->UpdateAuthMethodScimSettings(in);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "scim settings are required");
  EXPECT_TRUE(auth_->Requests().empty());
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

TEST_F(AuthMethodWrites, ResetAccessKeyReturnsTheNewKeyOnlyOnSuccess) {
  IssueSetCreds();
  duz_->Server().Enqueue(fake::Reply::Json(202, ""));
  auto out = client_->ResetAuthMethodAccessKey({.Name = "/am"});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_FALSE(out->NewAPIKey.empty());
  EXPECT_EQ(Body(auth_->Requests().at(0))["update_modes"].dump(), R"(["update_key"])");

  IssueSetCreds();
  duz_->Server().Enqueue(fake::Reply::Json(403, R"({"error":"Forbidden","message":"nope"})"));
  auto failed = client_->ResetAuthMethodAccessKey({.Name = "/am"});
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().Message().find("failed to reset access key"), std::string::npos)
      << failed.error().Message();
}

}  // namespace
}  // namespace morvelin::sdk::internal
