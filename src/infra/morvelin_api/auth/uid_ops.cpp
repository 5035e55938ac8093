// Universal identity, sharing, credentials for account-service changes and
// the two steps of an access-key reset.
#include "infra/morvelin_api/auth/api_impl.h"

namespace morvelin::auth {
namespace {

Result<void> Done(Result<std::string> r) {
  if (!r) return Fail(r.error());
  return {};
}

}  // namespace

Result<GenUidTokenReplyObj> ApiImpl::GenUniversalIdentityToken(std::string_view accessId) {
  Query q = Params({{"access_id", {S(accessId)}}});
  MORVELIN_TRY(reply, AuthenticatedRequest("POST", "/uid-gen-token", &q, "", nullptr,
                                           "generate universal identity token", {201}));
  return DecodeReply<GenUidTokenReplyObj>(reply,
                                          "Failed to unmarshal generate universal identity token reply");
}

Result<std::string> ApiImpl::UniversalIdentityOp(const UniversalIdentityOpReqParams& params) {
  Query q = Params({{"universal_identity_operation", {params.Operation}}});
  MORVELIN_TRY(body, EncodeBody(params, "Failed to marshal Universal Identity operation body params"));
  return AuthenticatedRequest("POST", "/universal-identity-op-duz", &q, body, nullptr,
                              "universal identity operation", {200});
}

Result<UniversalIdentityRotateReplyObj> ApiImpl::UniversalIdentityRotate(
    const UniversalIdentityRotateReqParams& p) {
  Query q = Params({{"universal_identity_rotate_type", {p.Operation}}});
  MORVELIN_TRY(body, EncodeBody(p, "Failed to marshal Universal Identity rotate body params"));
  MORVELIN_TRY(reply, AuthenticatedRequest("POST", "/universal-identity-rotate", &q, body, nullptr,
                                           "universal identity rotate", {200}));
  return DecodeReply<UniversalIdentityRotateReplyObj>(reply,
                                                      "Failed to unmarshal Universal Identity rotate reply");
}

Result<GetShareTokenResponse> ApiImpl::GetShareToken(const GetShareTokenParams& p) {
  Query q = Params({{"universal_identity_comment", {p.Comment}}, {"account_id", {p.AccountId}}});
  MORVELIN_TRY(reply,
               AuthenticatedRequest("GET", "/share-token", &q, "", nullptr, "get shareable token", {200}));
  return DecodeReply<GetShareTokenResponse>(reply, "Failed to unmarshal get shareable token reply object");
}

Result<void> ApiImpl::AuthenticateShareEmail(const AuthenticateShareEmailParams& p) {
  Query q = Params({{"client_email", {p.ClientEmail}}, {"shared_id", {p.EncryptedAccount}}});
  return Done(
      AuthenticatedRequest("POST", "/auth-share-email", &q, "", nullptr, "send verification mail", {200}));
}

Result<CredentialsReplyObj> ApiImpl::GetSetDuzShareableAccessCredentials(
    const SetShareableAccessCredsParams& p) {
  MORVELIN_TRY(body, EncodeBody(p, "Failed to marshal shareable access body params"));
  MORVELIN_TRY(reply, AuthenticatedRequest("POST", "/create-shareable-creds", nullptr, body, nullptr,
                                           "create access", {200}));
  return extractCredentialsReplyObj(reply);
}

Result<CredentialsReplyObj> ApiImpl::CreateAccountCredentials(const CreateAccountCredsParams& p) {
  MORVELIN_TRY(body, EncodeBody(p, "Failed to marshal create account credentials body params"));
  MORVELIN_TRY(reply,
               Request("POST", "/create-account-creds", nullptr, body, nullptr, "create access", {200}));
  return extractCredentialsReplyObj(reply);
}

Result<CredentialsReplyObj> ApiImpl::GetSetDuzAccessCredentials(const SetDUZAccessCredsParams& p) {
  MORVELIN_TRY(body, EncodeBody(p, "Failed to marshal set duz access credentials body params"));
  MORVELIN_TRY(reply, AuthenticatedRequest("POST", "/set-duz-access-creds", nullptr, body, nullptr,
                                           "create access", {200}));
  return extractCredentialsReplyObj(reply);
}

Result<void> ApiImpl::RequestResetDUZAccessKey(const ResetAccessCredsReqParams& p) {
  Query q = Params({{"admin_email", {p.Email}}, {"access_type", {p.RulesType}}});
  auto optional = [&](const char* key, const std::string& v) {
    if (!v.empty()) q[key] = {v};
  };
  optional("redirect_url", p.RedirectUrl);
  optional("account_id", p.AccountId);
  optional("response_mode", p.ResponseMode);
  optional("gw-v3-captcha", p.CaptchaV3);
  optional("gw-v2-captcha", p.CaptchaV2);
  return Done(Request("POST", "/reset-access-key", &q, "", nullptr, "request reset access key", {200}));
}

Result<CredentialsReplyObj> ApiImpl::GetResetDUZAccessKeyCredentials(const ResetDUZAccessKeyCredsParams& p) {
  Query q = Params({{"admin_email", {p.AdminEmail}}, {"validation_number", {p.VerificationToken}}});
  if (!p.AccountId.empty()) q["account_id"] = {p.AccountId};
  MORVELIN_TRY(body,
               EncodeBody(p.AccessCredsParams,
                          "Failed to marshal reset access key credentials set duz access creds body params"));
  MORVELIN_TRY(reply, Request("PUT", "/reset-access-key", &q, body, nullptr, "reset access key", {200}));
  return extractCredentialsReplyObj(reply);
}

}  // namespace morvelin::auth
