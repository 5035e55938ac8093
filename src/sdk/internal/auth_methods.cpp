// Auth methods. Access rules never reach the account service in plain form:
// the authentication service issues set-access credentials over them, and
// the account service receives those with the plain attributes.
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/bigint.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/utils/utils.h"
#include "sdk/internal/api_key.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/ops_helpers.h"

namespace morvelin::sdk::internal {

// ---- API keys ------------------------------------------------------------------

Result<ApiKey> GenerateApiKey() {
  const auto* ecdsa = crypto_ex::SharedCryptoAdapter().Ecdsa();
  auto key = ecdsa->GenerateECDSAKey(crypto_ex::Curve::P256);
  if (!key) return Fail(newApiErr(key.error(), "api key generation failed"));
  auto pem = ecdsa->ConvertPublicKeyToPEM(key->Public());
  if (!pem) return Fail(newApiErr(pem.error(), "failed to marshal API public key"));
  // The PEM body is the standard base64 of the DER, in lines.
  std::string b64;
  size_t pos = 0;
  while (pos < pem->size()) {
    size_t end = pem->find('\n', pos);
    if (end == std::string::npos) end = pem->size();
    std::string_view line(pem->data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with("-----")) b64 += line;
    pos = end + 1;
  }
  crypto_ex::Bytes d = key->D().ToBytes();
  return ApiKey{.PublicKey = std::move(b64),
                .AccessKey = urlx::Base64StdEncode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()))};
}

namespace {

std::string joinComma(const std::vector<std::string>& v) { return fmt::format("{}", fmt::join(v, ",")); }

std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  size_t pos = 0;
  for (;;) {
    size_t end = s.find(',', pos);
    out.push_back(s.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

Result<void> checkPrefix(auth::API& authApi, const std::string& name, std::string_view description) {
  const auto& blocker = authApi.GetPrefixBlocker();
  if (!blocker) return {};
  if (auto r = blocker->ShouldBlockPrefix(name); !r) {
    return Fail(common::NewError(10, description, r.error()));
  }
  return {};
}

Result<std::string> setAccessCreds(auth::API& authApi, const auth::SetDUZAccessCredsParams& params) {
  auto reply = authApi.GetSetDuzAccessCredentials(params);
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain set DUZ access credentials"));
  return reply->Credentials;
}

// The common settings of a creation or an update, completed into the access rules.
template <class CommonInput>
void completeRules(auth::AccessRules& rules, const CommonInput& in) {
  rules.CIDRWhitelist = joinComma(in.CIDRWhitelist);
  rules.GWCIDRWhitelist = joinComma(in.GWCIDRWhitelist);
  rules.JwtTtl = in.JwtTtl;
  rules.SubClaimsDelimiters = in.SubClaimsDelimiters;
  rules.ProductTypes = in.ProductTypes;
  rules.AllowedClientTypes = in.AllowedClientTypes;
  rules.AuditLogsClaims = in.AuditLogsClaims;
}

// "generation of public and private keys failed: %w" on failure.
Result<crypto_ex::KeyPairText> rsaKeyPair() {
  auto kp = crypto_ex::GenerateRsaKeyPairWithAlg("RSA2048", "PKCS1", true);
  if (!kp) return Fail(Wrapf(std::move(kp).error(), "generation of public and private keys failed: {}"));
  return std::move(*kp);
}

// Whether a creation generates a key pair: a given, non-empty text that is
// true or no boolean at all.
bool generateAtCreation(const std::string& genKeyPair) {
  if (genKeyPair.empty()) return false;
  auto b = strconv::ParseBool(genKeyPair);
  return !b || *b;
}

// Whether an access-rules update generates one; a text that is no boolean
// is refused.
Result<bool> generateAtUpdate(const std::string& genKeyPair) {
  if (genKeyPair.empty()) return false;
  auto b = strconv::ParseBool(genKeyPair);
  if (!b) return Fail(Wrapf(std::move(b).error(), "invalid gen-key value: {}"));
  return *b;
}

}  // namespace

// ---- creation --------------------------------------------------------------------

namespace {

Result<std::string> createAuthMethod(ClientImpl& c, const std::string& accessType, auth::AccessRules rules,
                                     const types::CreateAuthMethodCommonInput& in) {
  MORVELIN_TRY_VOID(checkPrefix(*c.GetAuthApi(), in.Name, "create auth method action blocked"));
  completeRules(rules, in);
  types::MFAType mfa;
  if (accessType == "email_pass" && rules.EmailPassAccessRules) mfa = rules.EmailPassAccessRules->MfaType;

  auth::SetDUZAccessCredsParams credsParams;
  credsParams.AccessRulesParams.Expires = in.AccessExpires;
  credsParams.AccessRulesParams.RulesType = accessType;
  credsParams.AccessRulesParams.Rules = std::move(rules);
  credsParams.AccessRulesParams.ForceSubClaims = in.ForceSubClaims;
  MORVELIN_TRY(setCreds, setAccessCreds(*c.GetAuthApi(), credsParams));

  std::string name = in.Name;
  utils::TrimSpacesInObjectName(name);
  duz::SetAuthMethodRequestParams params{.NewAuthMethodName = name, .DeleteProtection = in.DeleteProtection};
  duz::SetAuthMethodRequestBody body;
  body.Description = in.Description;
  if (!in.Owner.empty()) body.Owner = in.Owner;
  body.ExpirationEvents = in.ExpirationEvents;
  body.UidExpirationEvents = in.UidExpirationEvents;
  body.SetEvents = in.SetEvents;
  body.SetUidExpirationEvents = in.SetUidExpirationEvents;
  body.MfaType = mfa;
  body.SetAuthMethodCreds = setCreds;

  auto creds = c.GetDUZCreds();
  if (!creds) return Fail(newApiErr(creds.error(), "failed to obtain access credentials to the DUZ service"));
  auto reply = c.GetDuzApi()->CreateAuthMethod(*creds, params, body);
  if (!reply) return Fail(newApiErr(reply.error(), "auth method creation failed"));
  return *reply ? (*reply)->AuthMethodAccessID : std::string();
}

template <class In>
Result<void> requireUniqueIdentifier(const In& in, const char* message) {
  if (!in.AccessRules) return Fail(Errorf("access rules are required"));
  if (in.AccessRules->UniqueIdentifier.empty()) return Fail(Errorf("{}", message));
  return {};
}

}  // namespace

Result<types::CreateAuthMethodOutput> ClientImpl::CreateAuthMethod(const types::CreateAuthMethodInput& in) {
  MORVELIN_TRY(key, GenerateApiKey());
  auth::AccessRules rules;
  rules.ApiKeyAccessRules = types::APIKeyAccessRules{.PubKeyValue = key.PublicKey, .Algorithm = kApiKeyAlgorithm};
  MORVELIN_TRY(accessId, createAuthMethod(*this, "api_key", std::move(rules), in.CreateAuthMethodCommonInput));
  return types::CreateAuthMethodOutput{.AccessID = std::move(accessId), .APIKey = std::move(key.AccessKey)};
}

// The kinds whose creation sets one member of the access rules and does no
// work of its own beyond an optional unique-identifier check. The rules are
// made with that member set rather than assigned it: GCC 12 reports the
// assignment's reset of the empty optional ("'rules...' may be used
// uninitialized", in the strings' destructor) although an empty one
// destroys nothing.
#define MORVELIN_CREATE_KIND(Kind, Type, Member, Check)                                                   \
  Result<types::CreateAuthMethodWith##Kind##AccessOutput> ClientImpl::CreateAuthMethodWith##Kind##Access( \
      const types::CreateAuthMethodWith##Kind##AccessInput& in) {                                          \
    Check;                                                                                                 \
    auth::AccessRules rules{.Member = in.AccessRules};                                                     \
    MORVELIN_TRY(accessId, createAuthMethod(*this, Type, std::move(rules), in.CreateAuthMethodCommonInput)); \
    types::CreateAuthMethodWith##Kind##AccessOutput out;                                                   \
    out.AccessID = std::move(accessId);                                                                    \
    return out;                                                                                            \
  }
#define MORVELIN_NO_CHECK ((void)0)
MORVELIN_CREATE_KIND(AzureAD, "azure_ad", AzureADAccessRules, MORVELIN_NO_CHECK)
MORVELIN_CREATE_KIND(GCP, "gcp", GCPAccessRules, MORVELIN_NO_CHECK)
MORVELIN_CREATE_KIND(AWSIAM, "aws_iam", AwsIamAccessRules, MORVELIN_NO_CHECK)
MORVELIN_CREATE_KIND(AliCloud, "alicloud", AliCloudAccessRules, MORVELIN_NO_CHECK)
MORVELIN_CREATE_KIND(Huawei, "huawei", HuaweiAccessRules, MORVELIN_NO_CHECK)
MORVELIN_CREATE_KIND(Cert, "cert", CertAccessRules, MORVELIN_NO_CHECK)
MORVELIN_CREATE_KIND(Email, "email_pass", EmailPassAccessRules, MORVELIN_NO_CHECK)
MORVELIN_CREATE_KIND(OCI, "oci", OCIAccessRules, MORVELIN_NO_CHECK)
MORVELIN_CREATE_KIND(UniversalIdentity, "universal_identity", UniversalIdentityAccessRules, MORVELIN_NO_CHECK)
MORVELIN_CREATE_KIND(OAuth2, "oauth2", OAuth2AccessRules,
                     MORVELIN_TRY_VOID(requireUniqueIdentifier(
                         in, "Unique Identifier must be set for auth method of type OIDC/JWT")))
MORVELIN_CREATE_KIND(SAML, "saml2", SamlAccessRules,
                     MORVELIN_TRY_VOID(requireUniqueIdentifier(
                         in, "Unique Identifier must be set for auth method of type SAML")))
MORVELIN_CREATE_KIND(OIDC, "oidc", OIDCAccessRules,
                     MORVELIN_TRY_VOID(requireUniqueIdentifier(
                         in, "Unique Identifier must be set for auth method of type OIDC")))
#undef MORVELIN_CREATE_KIND
#undef MORVELIN_NO_CHECK

// LDAP and Kubernetes: an optional RSA key pair whose public half goes out
// in the rules and whose private half only comes back to the caller.
#define MORVELIN_CREATE_KIND_WITH_KEY(Kind, Type, Member)                                                  \
  Result<types::CreateAuthMethodWith##Kind##AccessOutput> ClientImpl::CreateAuthMethodWith##Kind##Access( \
      const types::CreateAuthMethodWith##Kind##AccessInput& in) {                                          \
    auto accessRules = in.AccessRules;                                                                     \
    types::CreateAuthMethodWith##Kind##AccessOutput out;                                                   \
    if (accessRules && generateAtCreation(accessRules->GenKeyPair)) {                                      \
      MORVELIN_TRY(kp, rsaKeyPair());                                                                      \
      accessRules->PubKeyValue = std::move(kp.PublicKey);                                                  \
      out.PrivateKey = std::move(kp.PrivateKey);                                                           \
    }                                                                                                      \
    auth::AccessRules rules;                                                                               \
    rules.Member = std::move(accessRules);                                                                 \
    MORVELIN_TRY(accessId, createAuthMethod(*this, Type, std::move(rules), in.CreateAuthMethodCommonInput)); \
    out.AccessID = std::move(accessId);                                                                    \
    return out;                                                                                            \
  }
MORVELIN_CREATE_KIND_WITH_KEY(LDAP, "ldap", LdapAccessRules)
MORVELIN_CREATE_KIND_WITH_KEY(K8S, "k8s", KubernetesAccessRules)
#undef MORVELIN_CREATE_KIND_WITH_KEY

Result<types::CreateAuthMethodOutput> ClientImpl::CreateAuthMethodWithKerberosAccess(
    const types::CreateAuthMethodWithKerberosAccessInput& in) {
  types::CreateAuthMethodCommonInput common;
  common.Name = in.Name;
  common.Description = in.Description;
  common.Owner = in.Owner;
  common.AccessExpires = in.AccessExpires;
  common.ForceSubClaims = in.ForceSubClaims;
  common.CIDRWhitelist = splitComma(in.KerberosPayload.CIDRWhitelist);
  common.GWCIDRWhitelist = splitComma(in.KerberosPayload.GWCIDRWhitelist);
  common.JwtTtl = in.KerberosPayload.JwtTtl;
  common.SubClaimsDelimiters = in.KerberosPayload.SubClaimsDelimiters;
  common.ProductTypes = in.KerberosPayload.ProductTypes;
  common.AllowedClientTypes = in.KerberosPayload.AllowedClientTypes;
  common.AuditLogsClaims = in.KerberosPayload.AuditLogsClaims;
  common.DeleteProtection = in.DeleteProtection;
  auth::AccessRules rules;
  rules.KerberosAccessRules =
      types::KerberosAccessRules{.SignPublicKey = in.SignPublicKey, .UniqueIdentifier = in.UniqueIdentifier};
  MORVELIN_TRY(accessId, createAuthMethod(*this, "kerberos", std::move(rules), common));
  types::CreateAuthMethodOutput out;
  out.AccessID = std::move(accessId);
  return out;
}

// ---- reading and deleting ----------------------------------------------------------

Result<types::GetAuthMethodOutput> ClientImpl::GetAuthMethod(const types::GetAuthMethodInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(am, duzApi_->GetAuthMethod(in.Name, in.AccessId, in.Id, creds));
  types::GetAuthMethodOutput out;
  out.AuthMethod = std::move(am);
  return out;
}

Result<DeleteAuthMethodOutput> ClientImpl::DeleteAuthMethod(const types::DeleteAuthMethodInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  return emptyOnSuccess<DeleteAuthMethodOutput>(duzApi_->DeleteAuthMethod(in.Name, creds));
}

// ---- updates -----------------------------------------------------------------------

namespace {

// The attributes of an auth method; set-access credentials only when the
// update names what it changes.
Result<void> updateAuthMethod(ClientImpl& c, const types::UpdateAuthMethodInput& in) {
  MORVELIN_TRY_VOID(checkPrefix(*c.GetAuthApi(), in.Name, "update auth method action blocked"));
  std::string setCreds;
  if (!in.UpdateModes.empty()) {
    auth::SetDUZAccessCredsParams credsParams;
    for (const auto& m : in.UpdateModes) credsParams.UpdateModes.push_back(m);
    credsParams.AccessRulesParams.Expires = in.AccessExpires;
    credsParams.AccessRulesParams.ForceSubClaims = in.ForceSubClaims;
    auth::AccessRules rules;
    completeRules(rules, in);
    for (const auto& m : in.UpdateModes) {
      if (m == "update_mfa") {
        types::EmailPassAccessRules email;
        email.MfaType = in.MfaType;
        rules.EmailPassAccessRules = std::move(email);
        break;
      }
    }
    credsParams.AccessRulesParams.Rules = std::move(rules);
    MORVELIN_TRY(issued, setAccessCreds(*c.GetAuthApi(), credsParams));
    setCreds = std::move(issued);
  }
  MORVELIN_TRY(creds, c.GetDUZCreds());
  duz::SetAuthMethodRequestParams params{.NewAuthMethodName = in.NewName, .DeleteProtection = in.DeleteProtection};
  duz::SetAuthMethodRequestBody body;
  body.Description = in.Description;
  body.Owner = in.Owner;
  body.ExpirationEvents = in.ExpirationEvents;
  body.UidExpirationEvents = in.UidExpirationEvents;
  body.SetEvents = in.SetEvents;
  body.SetUidExpirationEvents = in.SetUidExpirationEvents;
  body.MfaType = in.MfaType;
  body.SetAuthMethodCreds = std::move(setCreds);
  return c.GetDuzApi()->UpdateAuthMethod(in.Name, creds, params, body);
}

// Replaces the access rules of an auth method (one member of `rules` set).
Result<void> updateAuthMethodWithAccessRules(ClientImpl& c, const std::string& accessType, const std::string& mode,
                                             const std::string& name, auth::AccessRules rules) {
  auth::SetDUZAccessCredsParams credsParams;
  credsParams.UpdateModes = {mode};
  credsParams.AccessRulesParams.RulesType = accessType;
  credsParams.AccessRulesParams.Rules = std::move(rules);
  MORVELIN_TRY(setCreds, setAccessCreds(*c.GetAuthApi(), credsParams));
  auto creds = c.GetDUZCreds();
  if (!creds) return Fail(newApiErr(creds.error(), "failed to obtain access credentials to the DUZ service"));
  duz::SetAuthMethodRequestBody body;
  body.SetAuthMethodCreds = std::move(setCreds);
  auto r = c.GetDuzApi()->UpdateAuthMethod(name, *creds, duz::SetAuthMethodRequestParams{.NewAuthMethodName = name},
                                           body);
  if (!r) return Fail(newApiErr(r.error(), "failed to update auth method access target"));
  return {};
}

}  // namespace

Result<UpdateAuthMethodOutput> ClientImpl::UpdateAuthMethod(const types::UpdateAuthMethodInput& in) {
  return emptyOnSuccess<UpdateAuthMethodOutput>(updateAuthMethod(*this, in));
}

#define MORVELIN_UPDATE_RULES_KIND(Kind, Type, Mode, Member)                                                     \
  Result<UpdateAuthMethod##Kind##AccessRulesOutput> ClientImpl::UpdateAuthMethod##Kind##AccessRules(            \
      const types::UpdateAuthMethod##Kind##AccessRulesInput& in) {                                                \
    auth::AccessRules rules;                                                                                      \
    rules.Member = in.AccessRules;                                                                                \
    return emptyOnSuccess<UpdateAuthMethod##Kind##AccessRulesOutput>(                                            \
        updateAuthMethodWithAccessRules(*this, Type, Mode, in.Name, std::move(rules)));                           \
  }
MORVELIN_UPDATE_RULES_KIND(AzureAD, "azure_ad", "update_azure_ad", AzureADAccessRules)
MORVELIN_UPDATE_RULES_KIND(GCP, "gcp", "update_gcp", GCPAccessRules)
MORVELIN_UPDATE_RULES_KIND(AWSIAM, "aws_iam", "update_aws_iam", AwsIamAccessRules)
MORVELIN_UPDATE_RULES_KIND(AliCloud, "alicloud", "update_alicloud", AliCloudAccessRules)
MORVELIN_UPDATE_RULES_KIND(OAuth2, "oauth2", "update_oauth2", OAuth2AccessRules)
MORVELIN_UPDATE_RULES_KIND(Huawei, "huawei", "update_huawei", HuaweiAccessRules)
MORVELIN_UPDATE_RULES_KIND(SAML, "saml2", "update_saml", SamlAccessRules)
MORVELIN_UPDATE_RULES_KIND(OIDC, "oidc", "update_oidc", OIDCAccessRules)
MORVELIN_UPDATE_RULES_KIND(UniversalIdentity, "universal_identity", "update_uid", UniversalIdentityAccessRules)
MORVELIN_UPDATE_RULES_KIND(Cert, "cert", "update_cert", CertAccessRules)
MORVELIN_UPDATE_RULES_KIND(OCI, "oci", "update_oci", OCIAccessRules)
#undef MORVELIN_UPDATE_RULES_KIND

#define MORVELIN_UPDATE_RULES_KIND_WITH_KEY(Kind, Type, Mode, Member)                                     \
  Result<types::UpdateAuthMethod##Kind##AccessRulesOutput> ClientImpl::UpdateAuthMethod##Kind##AccessRules( \
      const types::UpdateAuthMethod##Kind##AccessRulesInput& in) {                                         \
    auto accessRules = in.AccessRules;                                                                     \
    types::UpdateAuthMethod##Kind##AccessRulesOutput out;                                                  \
    if (accessRules) {                                                                                     \
      MORVELIN_TRY(generate, generateAtUpdate(accessRules->GenKeyPair));                                   \
      if (generate) {                                                                                      \
        MORVELIN_TRY(kp, rsaKeyPair());                                                                    \
        accessRules->PubKeyValue = std::move(kp.PublicKey);                                                \
        out.PrivateKey = std::move(kp.PrivateKey);                                                         \
      }                                                                                                    \
    }                                                                                                      \
    auth::AccessRules rules;                                                                               \
    rules.Member = std::move(accessRules);                                                                 \
    MORVELIN_TRY_VOID(updateAuthMethodWithAccessRules(*this, Type, Mode, in.Name, std::move(rules)));     \
    return out;                                                                                            \
  }
MORVELIN_UPDATE_RULES_KIND_WITH_KEY(LDAP, "ldap", "update_ldap", LdapAccessRules)
MORVELIN_UPDATE_RULES_KIND_WITH_KEY(K8S, "k8s", "update_k8s", KubernetesAccessRules)
#undef MORVELIN_UPDATE_RULES_KIND_WITH_KEY

Result<void> ClientImpl::UpdateAuthMethodKerberosAccessRules(const types::UpdateAuthMethodWithKerberosAccessInput& in) {
  const auto& p = in.KerberosPayload;
  types::UpdateAuthMethodInput up;
  up.Name = in.Name;
  up.NewName = in.NewName;
  up.Description = in.Description;
  up.Owner = in.Owner;
  up.AccessExpires = in.AccessExpires;
  up.ForceSubClaims = in.ForceSubClaims;
  up.CIDRWhitelist = splitComma(p.CIDRWhitelist);
  up.GWCIDRWhitelist = splitComma(p.GWCIDRWhitelist);
  up.JwtTtl = p.JwtTtl;
  up.SubClaimsDelimiters = p.SubClaimsDelimiters;
  up.ProductTypes = p.ProductTypes;
  up.AllowedClientTypes = p.AllowedClientTypes;
  up.AuditLogsClaims = p.AuditLogsClaims;
  up.DeleteProtection = in.DeleteProtection;
  up.UpdateModes = {"update_exp",         "update_force_sub_claims", "update_cidr",      "update_gw_cidr",
                    "update_jwt_ttl",     "update_description",      "audit_logs_claims"};
  bool onlyEmptyClientType = p.AllowedClientTypes.size() == 1 && p.AllowedClientTypes.front().empty();
  if (!p.AllowedClientTypes.empty() && !onlyEmptyClientType) up.UpdateModes.push_back("update_allowed_client_type");
  if (!p.ProductTypes.empty()) up.UpdateModes.push_back("update_product_types");
  if (!p.SubClaimsDelimiters.empty()) up.UpdateModes.push_back("update_subclaims_delimiters");
  MORVELIN_TRY_VOID(updateAuthMethod(*this, up));

  auth::AccessRules rules;
  rules.KerberosAccessRules =
      types::KerberosAccessRules{.SignPublicKey = in.SignPublicKey, .UniqueIdentifier = in.UniqueIdentifier};
  return updateAuthMethodWithAccessRules(*this, "kerberos", "update_kerberos", in.NewName, std::move(rules));
}

Result<void> ClientImpl::UpdateAuthMethodScimSettings(const types::UpdateAuthMethodScimSettingsInput& in) {
  if (in.RulesType != "saml2" && in.RulesType != "oidc") {
    return Fail(Errorf("SCIM provisioning is supported only for SAML and OIDC auth methods"));
  }
  if (!in.Scim) return Fail(Errorf("scim settings are required"));
  types::ScimSettings scim = *in.Scim;
  MORVELIN_TRY_VOID(types::Validate(&scim));
  auth::AccessRules rules;
  rules.Scim = std::move(scim);
  return updateAuthMethodWithAccessRules(*this, in.RulesType, "update_scim", in.Name, std::move(rules));
}

// ---- access keys and impersonation -------------------------------------------------

Result<types::ResetAuthMethodAccessKeyOutput> ClientImpl::ResetAuthMethodAccessKey(
    const types::ResetAuthMethodAccessKeyInput& in) {
  MORVELIN_TRY(key, GenerateApiKey());
  auth::SetDUZAccessCredsParams credsParams;
  credsParams.UpdateModes = {"update_key"};
  credsParams.AccessRulesParams.RulesType = "api_key";
  auth::AccessRules rules;
  rules.ApiKeyAccessRules = types::APIKeyAccessRules{.PubKeyValue = key.PublicKey, .Algorithm = kApiKeyAlgorithm};
  credsParams.AccessRulesParams.Rules = std::move(rules);
  MORVELIN_TRY(setCreds, setAccessCreds(*authApi_, credsParams));
  auto creds = GetDUZCreds();
  if (!creds) return Fail(newApiErr(creds.error(), "failed to obtain access credentials to the DUZ service"));
  duz::SetAuthMethodRequestBody body;
  body.SetAuthMethodCreds = std::move(setCreds);
  auto r = duzApi_->UpdateAuthMethod(in.Name, *creds, duz::SetAuthMethodRequestParams{.NewAuthMethodName = in.Name},
                                     body);
  if (!r) return Fail(newApiErr(r.error(), "failed to reset access key"));
  return types::ResetAuthMethodAccessKeyOutput{.NewAPIKey = std::move(key.AccessKey)};
}

Result<auth::SystemAccessCredentialsReplyObj> ClientImpl::Impersonation(const duz::ImpersonationRequestParams& params) {
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(reply, duzApi_->GetImpersonationCredentials(creds, params));
  return authApi_->Impersonation(reply.Credentials);
}

}  // namespace morvelin::sdk::internal
