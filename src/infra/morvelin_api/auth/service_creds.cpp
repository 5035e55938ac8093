// Credentials the authentication service issues for the platform's internal
// services, and the check of a producer's credentials.
#include "core/urlx.h"
#include "infra/morvelin_api/auth/api_impl.h"

namespace morvelin::auth {
namespace {

Result<CredentialsReplyObj> CredsGet(const ApiImpl& c, std::string_view path, const Query& q,
                                     std::string_view description) {
  MORVELIN_TRY(reply, c.AuthenticatedRequest("GET", path, &q, "", nullptr, description, {200}));
  return extractCredentialsReplyObj(reply);
}

Result<CredentialsReplyObj> voduvAccessCredentials(const ApiImpl& c, std::string_view path, const Query& q) {
  return CredsGet(c, path, q, "get Voduv access credentials");
}
Result<CredentialsReplyObj> kfmAccessCredentials(const ApiImpl& c, std::string_view path, const Query& q) {
  return CredsGet(c, path, q, "get KFM access credentials");
}
Result<KFMCredentialsForDUZReplyObj> kfmAccessCredentialsForDUZ(const ApiImpl& c, std::string_view path,
                                                                const Query& q) {
  MORVELIN_TRY(reply, c.AuthenticatedRequest("GET", path, &q, "", nullptr,
                                             "get KFM access credentials for DUZ", {200}));
  return DecodeReply<KFMCredentialsForDUZReplyObj>(
      reply, "Failed to unmarshal the reply object of KFM derive access credentials for DUZ");
}

template <class T>
std::string JsonB64(const T& v) {
  auto text = json::Marshal(v);
  return urlx::Base64StdEncode(text ? *text : std::string("null"));
}

}  // namespace

Result<CredentialsReplyObj> ApiImpl::GatewayGenerateAccessCredentials(const GatewayAccessCredsReqParams& p,
                                                                      int64_t expiry) {
  Query q = Params({{"access_id", {p.AccessId}},
                    {"cluster_id", {p.ClusterID}},
                    {"cluster_ip", {p.ClusterIP}},
                    {"creds_expiry", {Int(expiry)}}});
  return voduvAccessCredentials(*this, "/gateway-generate-access-creds", q);
}

Result<CredentialsReplyObj> ApiImpl::VoduvGenerateAccessCredentials(const VoduvAccessCredsReqParams& p,
                                                                    int64_t expiry) {
  Query q =
      Params({{"account_id", {p.AccountId}}, {"access_id", {p.AccessId}}, {"creds_expiry", {Int(expiry)}}});
  return voduvAccessCredentials(*this, "/voduv-generate-access-creds", q);
}

Result<CredentialsReplyObj> ApiImpl::KfmGenerateAccessCredentials(const KfmGenerateAccessCredsReqParams& p,
                                                                  int64_t expiry) {
  Query q = Params({{"kfm_instances", {p.KFMInstances}},
                    {"fragment_id", {p.FragmentId}},
                    {"account_id", {p.AccountId}},
                    {"creds_expiry", {Int(expiry)}}});
  return kfmAccessCredentials(*this, "/kfm-generate-access-creds", q);
}

Result<CredentialsReplyObj> ApiImpl::KfmDeriveAccessCredentials(std::string_view accessId,
                                                                const KfmDeriveAccessCredsReqParams& p,
                                                                int64_t expiry) {
  Query q = Params({{"access_id", {S(accessId)}},
                    {"kfm_instances", {p.KFMInstances}},
                    {"fragment_id", {p.FragmentId}},
                    {"restricted_dd", {p.RestrictedDerivationData}},
                    {"duz_claims", {p.DUZClaims}},
                    {"active_fragment", {p.ActiveFragment}},
                    {"creds_expiry", {Int(expiry)}}});
  return kfmAccessCredentials(*this, "/kfm-derive-access-creds/", q);
}

Result<KFMCredentialsForDUZReplyObj> ApiImpl::KfmDeriveAccessCredsForDUZ(
    const KfmDeriveAccessCredsReqParams& p, int64_t expiry) {
  Query q = Params({{"kfm_instances", {p.KFMInstances}},
                    {"fragment_id", {p.FragmentId}},
                    {"restricted_dd", {p.RestrictedDerivationData}},
                    {"active_fragment", {p.ActiveFragment}},
                    {"creds_expiry", {Int(expiry)}}});
  return kfmAccessCredentialsForDUZ(*this, "/kfm-derive-access-creds-for-duz", q);
}

Result<KFMCredentialsForDUZReplyObj> ApiImpl::KfmRefreshFrgCredentials(const KfmRefreshFrgCredsReqParams& p,
                                                                       int64_t expiry) {
  Query q = Params({{"kfm_instances", {p.KFMInstances}},
                    {"fragment_id", {p.FragmentId}},
                    {"creds_expiry", {Int(expiry)}},
                    {"active_fragment", {p.ActiveFragment}},
                    {"new_active_fragment", {p.NewActiveFragment}},
                    {"account_id", {p.AccountId}}});
  return kfmAccessCredentialsForDUZ(*this, "/kfm-refresh-access-creds", q);
}

Result<CredentialsReplyObj> ApiImpl::KfmUploadRSAKeyCredentials(std::string_view accessId,
                                                                const KfmUploadRSAKeyCredsReqParams& p,
                                                                int64_t expiry) {
  Query q = Params({{"access_id", {S(accessId)}},
                    {"kfm_instances", {p.KFMInstances}},
                    {"fragment_id", {p.FragmentId}},
                    {"item_name", {p.ItemName}},
                    {"item_type", {p.ItemType}},
                    {"public_value", {p.PublicValue}},
                    {"certificates", {p.Certificates}},
                    {"item_metadata", {p.ItemMetadata}},
                    {"split_level", {Int(p.SplitLevel)}},
                    {"customer_fragment_id", {p.CustomerFragmentId}},
                    {"creds_expiry", {Int(expiry)}}});
  return kfmAccessCredentials(*this, "/kfm-upload-rsa-key-creds/", q);
}

Result<CredentialsReplyObj> ApiImpl::KfmRSADecryptAccessCredentials(
    std::string_view accessId, const KfmRSADecryptAccessCredsReqParams& p, int64_t expiry) {
  Query q = Params({{"access_id", {S(accessId)}},
                    {"kfm_instances", {p.KFMInstances}},
                    {"fragment_id", {p.FragmentId}},
                    {"restricted_cipher", {p.RestrictedCipher}},
                    {"creds_expiry", {Int(expiry)}},
                    {"active_fragment", {p.ActiveFragment}}});
  return kfmAccessCredentials(*this, "/kfm-rsa-decrypt-creds/", q);
}

Result<CredentialsReplyObj> ApiImpl::KfmGetFragmentDetailsCredentials(
    const KfmGetFragmentDetailsCredsReqParams& p, int64_t expiry) {
  Query q = Params({{"kfm_instances", {p.KFMInstances}},
                    {"fragment_id", {p.FragmentId}},
                    {"account_id", {p.AccountId}},
                    {"creds_expiry", {Int(expiry)}}});
  return kfmAccessCredentials(*this, "/kfm-get-fragment-detauls-creds", q);
}

Result<CredentialsReplyObj> ApiImpl::KfmDeleteFragmentsAccessCredentials(
    const KfmDeleteFragmentsAccessCredsReqParams& p, int64_t expiry) {
  auto text = json::Marshal(p);
  if (!text) {
    return Fail(common::NewError(
        common::ErrCodeMarshal,
        "failed to marshal KFM delete fragments access credentials request body parameters", text.error()));
  }
  Query q = Params({{"creds_expiry", {Int(expiry)}}});
  Headers h{{"MorvelinDeleteFragmentsAccessCreds", *text}};
  MORVELIN_TRY(reply, AuthenticatedRequest("GET", "/kfm-delete-fragments-access-creds", &q, "", &h,
                                           "get KFM delete fragments access credentials for DUZ", {200}));
  return extractCredentialsReplyObj(reply);
}

Result<CredentialsReplyObj> ApiImpl::RidirAccessCredentials(std::string_view accessId,
                                                            const RidirAccessCredsReqParams& p, int64_t) {
  Query q = Params({{"search_mode", {p.SearchAccessMode}},
                    {"reports_mode", {p.ReportsAccessMode}},
                    {"usage_mode", {p.UsageReportsAccessMode}},
                    {"access_id", {S(accessId)}}});
  return CredsGet(*this, "/ridir-access-creds/", q, "get ridir access credentials");
}

Result<CredentialsReplyObj> ApiImpl::ProducerAccessCredentials(std::string_view accessId,
                                                               const ProducerAccessCredsReqParams& p,
                                                               int64_t expiry) {
  Query q =
      Params({{"access_id", {S(accessId)}}, {"creds_expiry", {Int(expiry)}}, {"item_name", {p.ItemName}}});
  return CredsGet(*this, "/producer-access-creds/", q, "get custom producer access credentials");
}

Result<GeneralCredentialsResponse> ApiImpl::GeneralAccessCredentials(
    std::string_view accessId, std::string_view clientUniqueId, const RidirAccessCredsReqParams& ridir,
    const BisAccessCredsReqParams& bis, const VqxAccessCredsReqParams& vqx, int64_t) {
  Query q = Params({{"search_mode", {ridir.SearchAccessMode}},
                    {"reports_mode", {ridir.ReportsAccessMode}},
                    {"usage_mode", {ridir.UsageReportsAccessMode}},
                    {"billing_mode", {bis.BillingAccessMode}},
                    {"access_id", {S(accessId)}},
                    {"client_unique_id", {S(clientUniqueId)}},
                    {"is_admin", {Bool(vqx.IsAdmin)}}});
  if (!vqx.WypAccessMode.empty()) q["wyp_access_mode"] = {vqx.WypAccessMode};
  if (!vqx.AllowedGatewayIDs.empty()) q["vqx_allowed_gw_ids"] = {JsonB64(vqx.AllowedGatewayIDs)};
  if (!ridir.OrganizationAccounts.empty()) q["organization_accounts"] = {JsonB64(ridir.OrganizationAccounts)};
  if (ridir.ScopePermissions) q["scope_permissions"] = {JsonB64(*ridir.ScopePermissions)};
  MORVELIN_TRY(reply, AuthenticatedRequest("GET", "/general-access-creds/", &q, "", nullptr,
                                           "get general access credentials", {200}));
  return DecodeReply<GeneralCredentialsResponse>(reply,
                                                 "Failed to unmarshal general credentials response object");
}

Result<Claims> ApiImpl::ValidateProducerCredentials(std::string_view expectedAccessId, std::string_view creds,
                                                    std::string_view expectedItemName) {
  ValidateProducerCredsReqParams params{S(creds), S(expectedAccessId), S(expectedItemName)};
  auto body = json::Marshal(params);
  if (!body) return Fail(Wrapf(body.error(), "failed to marshal credentials: {}"));
  MORVELIN_TRY(reply, AuthenticatedRequest("POST", "/validate-producer-credentials", nullptr, *body, nullptr,
                                           "get custom producer access credentials", {200}));
  auto claims = DecodePlain<Claims>(reply);
  if (!claims) return Fail(Wrapf(claims.error(), "invalid claims: {}"));
  return claims;
}

}  // namespace morvelin::auth
