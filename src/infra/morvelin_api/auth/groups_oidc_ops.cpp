// Groups, identity state and the account's OIDC provider. Groups and OIDC
// clients change in two steps: the service signs the change against the
// caller's credentials, then the signed token authorises it.
#include "infra/morvelin_api/auth/api_impl.h"

namespace morvelin::auth {
namespace {

Result<void> Done(Result<std::string> r) {
  if (!r) return Fail(r.error());
  return {};
}

}  // namespace

Result<std::string> ApiImpl::SignSetGroupRequest(const auth::SignSetGroupRequest& req,
                                                 std::string_view creds) {
  MORVELIN_TRY(body, EncodeBody(req, "Failed to marshal sign set group request"));
  Headers h{{"morvelinauthcreds", CredsForHeader(creds)}};
  MORVELIN_TRY(reply,
               Request("POST", "/groups/sign-set-request", nullptr, body, &h, "sign group request", {200}));
  MORVELIN_TRY(out, DecodeReply<SignSetGroupResponse>(reply, "Failed to unmarshal sign set group reply"));
  return out.SignedSetGroupToken;
}

Result<void> ApiImpl::SetGroup(std::string_view signedToken) {
  Headers h{{"morvelinauthcreds", S(signedToken)}};
  return Done(Request("POST", "/groups", nullptr, "", &h, "set group", {200}));
}

Result<void> ApiImpl::DeleteGroup(const DeleteGroupRequest& req) {
  MORVELIN_TRY(body, EncodeBody(req, "Failed to marshal delete group request"));
  return Done(AuthenticatedRequest("DELETE", "/groups", nullptr, body, nullptr, "delete group", {204}));
}

Result<void> ApiImpl::SetIdentityState(const SetIdentityStateRequest& req) {
  MORVELIN_TRY(body, EncodeBody(req, "Failed to marshal set identity state request"));
  return Done(
      AuthenticatedRequest("POST", "/identity-states", nullptr, body, nullptr, "set identity state", {204}));
}

Result<oidc::OidcGetAuthServerConfigurationResponse> ApiImpl::GetOidcConfiguration(std::string_view accountId,
                                                                                   std::string_view) {
  Query q = Params({{"account_id", {S(accountId)}}});
  MORVELIN_TRY(reply, AuthenticatedRequest("GET", "/oidc/provider/configuration", &q, "", nullptr,
                                           "get oidc configuration", {200}));
  return DecodeReply<oidc::OidcGetAuthServerConfigurationResponse>(
      reply, "Failed to unmarshal get oidc config reply");
}

Result<void> ApiImpl::SetOidcConfiguration(std::string_view accountId,
                                           const oidc::OidcSetConfigurationRequest& req) {
  MORVELIN_TRY(body, EncodeBody(req, "Failed to marshal set oidc configuration request"));
  Query q = Params({{"account_id", {S(accountId)}}});
  return Done(AuthenticatedRequest("POST", "/oidc/provider/configuration", &q, body, nullptr,
                                   "update oidc configuration", {200}));
}

Result<void> ApiImpl::DeleteOidcConfiguration(std::string_view accountId, std::string_view) {
  Query q = Params({{"account_id", {S(accountId)}}});
  return Done(AuthenticatedRequest("DELETE", "/oidc/provider/configuration", &q, "", nullptr,
                                   "delete oidc configuration", {204}));
}

Result<std::string> ApiImpl::SignSetOidcClientRequest(const oidc::OidcSignSetClientRequest& req,
                                                      std::string_view creds) {
  MORVELIN_TRY(body, EncodeBody(req, "Failed to marshal sign set oidc client request"));
  Headers h{{"morvelinauthcreds", CredsForHeader(creds)}};
  MORVELIN_TRY(reply, Request("POST", "/oidc/provider/clients/sign-set-request", nullptr, body, &h,
                              "sign oidc client request", {200}));
  MORVELIN_TRY(out, DecodeReply<oidc::OidcSignSetClientResponse>(
                        reply, "Failed to unmarshal sign set oidc client reply"));
  return out.SignedSetOidcClientToken;
}

Result<void> ApiImpl::SetOidcClient(std::string_view signedToken) {
  Headers h{{"morvelinauthcreds", S(signedToken)}};
  return Done(Request("POST", "/oidc/provider/clients", nullptr, "", &h, "set oidc client", {200}));
}

Result<void> ApiImpl::DeleteOidcClient(const oidc::OidcDeleteClientRequest& req) {
  MORVELIN_TRY(body, EncodeBody(req, "Failed to marshal delete oidc client request"));
  return Done(AuthenticatedRequest("DELETE", "/oidc/provider/clients", nullptr, body, nullptr,
                                   "delete oidc client", {204}));
}

}  // namespace morvelin::auth
