// Accounts, accesses (and their account-service variants), the access-id to
// e-mail relation, impersonation and the MFA administration of an access.
#include "core/gofmt.h"
#include "infra/morvelin_api/auth/api_impl.h"

namespace morvelin::auth {
namespace {

// base + "/".
std::string Slash(std::string_view base) { return std::string(base) + "/"; }

}  // namespace

// ---- builders ----

static Result<void> createAccount(const ApiImpl& c, std::string_view base, std::string_view accountId,
                                  const AccountParams& params) {
  Query q = Params({{"account_id", {S(accountId)}}});
  MORVELIN_TRY(body, EncodeBody(params, "Failed to marshal create account body params"));
  MORVELIN_TRY(reply,
               c.AuthenticatedRequest("POST", Slash(base), &q, body, nullptr, "create account", {202}));
  (void)reply;
  return {};
}

static Result<void> updateAccount(const ApiImpl& c, std::string_view base, std::string_view accountId,
                                  const AccountParams& params) {
  Query q = Params({{"account_id", {S(accountId)}}});
  MORVELIN_TRY(body, EncodeBody(params, "Failed to marshal update account body params"));
  MORVELIN_TRY(reply, c.AuthenticatedRequest("PUT", Slash(base), &q, body, nullptr, "update account", {202}));
  (void)reply;
  return {};
}

static Result<void> deleteAccount(const ApiImpl& c, std::string_view base, std::string_view accountId) {
  Query q = Params({{"account_id", {S(accountId)}}});
  MORVELIN_TRY(reply,
               c.AuthenticatedRequest("DELETE", Slash(base), &q, "", nullptr, "delete account", {202}));
  (void)reply;
  return {};
}

// `params` null: the body null.
template <class P>
static Result<CreateAccessReplyObj> createAccess(const ApiImpl& c, std::string_view base, const Query* query,
                                                 const P* params) {
  std::string body = "null";
  if (params != nullptr) {
    MORVELIN_TRY(b, EncodeBody(*params, "Failed to marshal create access body params"));
    body = std::move(b);
  }
  MORVELIN_TRY(reply, c.AuthenticatedRequest("POST", base, query, body, nullptr, "create access", {201}));
  return DecodeReply<CreateAccessReplyObj>(reply, "Failed to unmarshal create access reply");
}

static Result<void> updateAccess(const ApiImpl& c, std::string_view base, std::string_view accessId,
                                 Query query, const AccessParams* params) {
  std::string body = "null";
  if (params != nullptr) {
    MORVELIN_TRY(b, EncodeBody(*params, "Failed to marshal update access body params"));
    body = std::move(b);
  }
  query["access_id"] = {S(accessId)};
  MORVELIN_TRY(reply,
               c.AuthenticatedRequest("PUT", Slash(base), &query, body, nullptr, "update access", {202}));
  (void)reply;
  return {};
}

static Result<GetAccessReplyObj> getAccess(const ApiImpl& c, std::string_view base,
                                           std::string_view accessId) {
  Query q = Params({{"access_id", {S(accessId)}}});
  MORVELIN_TRY(reply, c.AuthenticatedRequest("GET", Slash(base), &q, "", nullptr, "get access", {200}));
  return DecodeReply<GetAccessReplyObj>(reply, "Failed to unmarshal get access reply");
}

static Result<void> deleteAccess(const ApiImpl& c, std::string_view base, Query q) {
  MORVELIN_TRY(reply, c.AuthenticatedRequest("DELETE", Slash(base), &q, "", nullptr, "delete access", {202}));
  (void)reply;
  return {};
}

static Result<void> Done(Result<std::string> r) {
  if (!r) return Fail(r.error());
  return {};
}

// ---- accounts and accesses ----

Result<void> ApiImpl::CreateAccount(std::string_view accountId, const AccountParams& params) {
  return createAccount(*this, "/duz-account", accountId, params);
}
Result<void> ApiImpl::UpdateAccount(std::string_view accountId, const AccountParams& params) {
  return updateAccount(*this, "/duz-account", accountId, params);
}
Result<void> ApiImpl::DeleteAccount(std::string_view accountId) {
  return deleteAccount(*this, "/duz-account", accountId);
}
Result<CreateAccessReplyObj> ApiImpl::CreateAccess(const AccessParams& params) {
  return createAccess(*this, "/access", nullptr, &params);
}
Result<void> ApiImpl::UpdateAccess(std::string_view accessId, const AccessParams& params) {
  return updateAccess(*this, "/access", accessId, {}, &params);
}
Result<GetAccessReplyObj> ApiImpl::GetAccess(std::string_view accessId) {
  return getAccess(*this, "/access", accessId);
}
Result<void> ApiImpl::DeleteAccess(std::string_view accessId) {
  return deleteAccess(*this, "/access", Params({{"access_id", {S(accessId)}}}));
}
Result<void> ApiImpl::DUZLockAccess(std::string_view accessId) {
  Query q = Params({{"access_id", {S(accessId)}}});
  return Done(AuthenticatedRequest("POST", "/access-duz-lock", &q, "", nullptr, "lock access", {200}));
}

Result<CreateAccessReplyObj> ApiImpl::CreateDUZAccess(std::string_view setDuzAccessCreds, bool newDuzAccount,
                                                      bool resetDuzAccount, AccessParams* params) {
  AccessParams fresh;
  if (params == nullptr) params = &fresh;
  params->SetDuzAccessCreds = S(setDuzAccessCreds);
  Query q = Params({{"new_duz_account_access", {Bool(newDuzAccount)}},
                    {"reset_duz_account_access", {Bool(resetDuzAccount)}}});
  return createAccess(*this, "/duz-access", &q, params);
}

Result<void> ApiImpl::ResetDUZAccess(std::string_view accessId, std::string_view setDuzAccessCreds,
                                     const AccessParams* params) {
  Query q =
      Params({{"set_duz_access_creds", {S(setDuzAccessCreds)}}, {"reset_duz_account_access", {"true"}}});
  return updateAccess(*this, "/duz-access", accessId, std::move(q), params);
}

Result<void> ApiImpl::UpdateDUZAccess(std::string_view accessId, std::string_view setDuzAccessCreds,
                                      AccessParams* params) {
  AccessParams fresh;
  if (params == nullptr) params = &fresh;
  params->SetDuzAccessCreds = S(setDuzAccessCreds);
  return updateAccess(*this, "/duz-access", accessId, {}, params);
}

Result<GetAccessReplyObj> ApiImpl::GetDUZAccess(std::string_view accessId) {
  return getAccess(*this, "/duz-access", accessId);
}
Result<void> ApiImpl::DeleteDUZAccess(std::string_view accessId) {
  return deleteAccess(*this, "/duz-access", Params({{"access_id", {S(accessId)}}}));
}
Result<void> ApiImpl::DeleteDUZAccesses(const std::vector<Access>& accesses) {
  MORVELIN_TRY(body, EncodeBody(DeleteAccessesRequestParams{accesses},
                                "Failed to marshal delete accesses body params"));
  return Done(
      AuthenticatedRequest("DELETE", "/duz-accesses", nullptr, body, nullptr, "delete accesses", {202}));
}
Result<void> ApiImpl::DeleteDUZAdminAccess(std::string_view accessId, std::string_view adminEmail) {
  return deleteAccess(*this, "/duz-access",
                      Params({{"admin_email", {S(adminEmail)}}, {"access_id", {S(accessId)}}}));
}
Result<void> ApiImpl::UpdateDUZResetAccessPasswordTime(std::string_view accessId) {
  Query q = Params({{"access_id", {S(accessId)}}});
  return Done(AuthenticatedRequest("PUT", "/access-duz-reset-password", &q, "", nullptr,
                                   "update access reset password time", {200}));
}
Result<SystemAccessCredentialsReplyObj> ApiImpl::CreateAccessToEmailRelation(
    const AccessIDToEmailRelationParams& p) {
  MORVELIN_TRY(body, EncodeBody(p, "Failed to marshal access id to email relation body params"));
  MORVELIN_TRY(reply, AuthenticatedRequest("POST", "/access-to-email", nullptr, body, nullptr,
                                           "access id to email relation", {201}));
  return extractSysCredentialsReplyObj(reply);
}

Result<void> ApiImpl::UpdateDUZAccessStatus(std::string_view accessId, std::string_view status) {
  // A GET that changes state: it must reach the origin, never a read replica
  // that could lag behind or refuse writes.
  ApiImpl origin(cfg_);
  origin.cfg_.apiConfig.OptimiseDnsDisable = true;
  origin.CredsManager = CredsManager;
  Query q = Params({{"access_id", {S(accessId)}}, {"status", {S(status)}}});
  return Done(origin.AuthenticatedRequest("GET", "/duz-access-status", &q, "", nullptr,
                                          "update access status", {202}));
}

// ---- impersonation ----

Result<CredentialsReplyObj> ApiImpl::ImpersonationGenerateAccessCredentials(
    const ImpersonationAccessCredsReqParams& p) {
  Query q = Params({{"impersonation_access_id", {p.ImpersonationAccessId}},
                    {"access_id", {p.OrigenAccessId}},
                    {"sub_claims_base64", {p.AuthMethodSubClaims}}});
  MORVELIN_TRY(reply, AuthenticatedRequest("GET", "/impersonation-creds", &q, "", nullptr,
                                           "get impersonation creds", {200}));
  return DecodeReply<CredentialsReplyObj>(reply, "Failed to unmarshal get-impersonation-creds reply");
}

Result<SystemAccessCredentialsReplyObj> ApiImpl::Impersonation(std::string_view impersonationCreds) {
  Query q = Params({{"impersonation_creds", {S(impersonationCreds)}}});
  MORVELIN_TRY(reply, AuthenticatedRequest("GET", "/impersonation", &q, "", nullptr, "impersonation", {200}));
  return DecodeReply<SystemAccessCredentialsReplyObj>(reply, "Failed to unmarshal impersonation reply");
}

// ---- MFA administration ----

static Headers ClientHeaders(std::string_view ip, std::string_view device) {
  return Headers{{"morvelinoriginalclientip", S(ip)}, {"morvelinoriginalclientdeviceinfo", S(device)}};
}

Result<void> ApiImpl::ActivateDUZAccessMFA(std::string_view accessId) {
  Query q = Params({{"access_id", {S(accessId)}}});
  return Done(AuthenticatedRequest("PUT", "/duz-mfa-activate", &q, "", nullptr, "activate MFA", {202}));
}

Result<void> ApiImpl::SetDUZAccessMFA(const SetMFAParams& params, std::string_view clientIp,
                                      std::string_view clientDeviceInfo) {
  MORVELIN_TRY(body, json::Marshal(params));
  Headers h = ClientHeaders(clientIp, clientDeviceInfo);
  return Done(AuthenticatedRequest("POST", "/duz-mfa", nullptr, body, &h, "set MFA", {201}));
}

Result<void> ApiImpl::DeleteDUZAccessMFA(std::string_view accessId, std::string_view clientIp,
                                         std::string_view clientDeviceInfo) {
  Query q = Params({{"access_id", {S(accessId)}}});
  Headers h = ClientHeaders(clientIp, clientDeviceInfo);
  return Done(AuthenticatedRequest("DELETE", "/duz-mfa", &q, "", &h, "delete MFA", {202}));
}

Result<std::string> ApiImpl::GenerateDUZAccessOTP(std::string_view accessId) {
  Query q = Params({{"access_id", {S(accessId)}}});
  return AuthenticatedRequest("GET", "/duz-mfa-otp-generate", &q, "", nullptr, "generate passcode", {200});
}

Result<void> ApiImpl::EmailDUZAccessOTP(std::string_view accessId, std::string_view clientIp,
                                        std::string_view clientDeviceInfo) {
  Query q = Params({{"access_id", {S(accessId)}}});
  Headers h = ClientHeaders(clientIp, clientDeviceInfo);
  return Done(AuthenticatedRequest("POST", "/duz-mfa-otp-email", &q, "", &h, "email passcode", {201}));
}

Result<void> ApiImpl::ValidateDUZAccessOTP(std::string_view accessId, std::string_view otp) {
  Query q = Params({{"access_id", {S(accessId)}}});
  Headers h{{"morvelinclientotp", S(otp)}};
  return Done(AuthenticatedRequest("GET", "/duz-mfa-otp-validate", &q, "", &h, "validate passcode", {200}));
}

}  // namespace morvelin::auth

namespace morvelin::auth {

Result<void> AccessRules::Scan(const Any& value) {
  const auto* bytes = value.As<std::vector<uint8_t>>();
  if (bytes == nullptr) return Fail("value field must be a []byte, got {} instead", gofmt::TypeName(value));
  return json::Unmarshal(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                         *this);
}

}  // namespace morvelin::auth
