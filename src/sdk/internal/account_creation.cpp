// Account creation and the administrator's credential recovery. Each step
// first obtains credentials for that step from the authentication service,
// then calls the account service with them; the administrator's access rules
// are made here.
#include <crypt.h>

#include <array>
#include <string>
#include <utility>

#include "core/json.h"
#include "sdk/internal/api_key.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/ops_helpers.h"

namespace morvelin::sdk::internal {
namespace {

constexpr int kBcryptCost = 10;

// "<text>, error: <cause>", the cause kept inspectable.
Error stepFailed(std::string_view text, Error cause) {
  std::string msg = fmt::format("{}, error: {}", text, cause.Message());
  return Error(std::move(msg), std::move(cause));
}

auth::AccessRulesParams apiKeyRules(const ApiKey& key) {
  auth::AccessRulesParams p;
  p.RulesType = types::AccessRulesType("api_key");
  p.Rules.emplace().ApiKeyAccessRules =
      types::APIKeyAccessRules{.PubKeyValue = key.PublicKey, .Algorithm = types::Algorithm(kApiKeyAlgorithm)};
  return p;
}

auth::AccessRulesParams emailPassRules(std::string hash, std::string email) {
  auth::AccessRulesParams p;
  p.RulesType = types::AccessRulesType("email_pass");
  types::EmailPassAccessRules rules;
  rules.Email = std::move(email);
  rules.HashPass = std::move(hash);
  rules.Algorithm = types::HashAlgorithm("bcrypt");
  p.Rules.emplace().EmailPassAccessRules = std::move(rules);
  return p;
}

// The administrator's e-mail, from the "attaches" of the creation
// credentials (a token read without validation: it is ours to use, not to
// trust).
Result<std::string> emailFromCreds(const std::string& creds) {
  MORVELIN_TRY(claims, auth::ParseUnvalidatedClaimsFromJWT(creds));
  std::map<std::string, Any> attaches;
  if (auto ok = json::Unmarshal(claims.Attaches, attaches); !ok)
    return Fail("failed to parse attaches. {}", ok.error().Message());
  auto it = attaches.find("admin_email");
  const std::string* email = it == attaches.end() ? nullptr : it->second.As<std::string>();
  if (email == nullptr) return Fail("the credentials carry no admin_email");
  return *email;
}

duz::CreateAccountRequestParams accountRequest(const types::CreateAccountInput& in) {
  duz::CreateAccountRequestParams p;
  p.CustomerName = in.Name;
  p.CustomerAddress = in.Address;
  p.AccountMode = in.AccountMode.value;
  return p;
}

std::string passText(const Bytes& pass) { return std::string(pass.begin(), pass.end()); }

}  // namespace

Result<std::string> bcryptHash(std::string_view password) {
  std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> salt{};
  if (crypt_gensalt_rn("$2b$", kBcryptCost, nullptr, 0, salt.data(), static_cast<int>(salt.size())) ==
      nullptr)
    return Fail("bcrypt salt generation failed");
  crypt_data data{};
  std::string pw(password);
  const char* hash = crypt_rn(pw.c_str(), salt.data(), &data, sizeof(data));
  if (hash == nullptr || hash[0] == '*') return Fail("bcrypt hashing failed");
  return std::string(hash);
}

// The e-mail is read from the creation credentials before the account is
// created: once it exists, a failure could no longer hand the new
// administrator's access key back.
Result<duz::AccountReplyObj> ClientImpl::CreateAccount(const types::CreateAccountInput& in) {
  auth::CreateAccountCredsParams params;
  params.AdminEmail = in.Email;
  params.AdminPhone = in.Phone;
  std::optional<ApiKey> key;
  if (in.UseEmailPass) {
    auto hash = bcryptHash(passText(in.Pass));
    if (!hash)
      return Fail(stepFailed("prepare account creation failed",
                             stepFailed("bcrypt failed to generate hash password", hash.error())));
    params.AccessRulesParams = emailPassRules(std::move(*hash), in.Email);
  } else {
    auto generated = GenerateApiKey();
    if (!generated) return Fail(stepFailed("prepare account creation failed", generated.error()));
    key = std::move(*generated);
    params.AccessRulesParams = apiKeyRules(*key);
  }
  auto creds = authApi_->CreateAccountCredentials(params);
  if (!creds)
    return Fail(stepFailed("prepare account creation failed",
                           stepFailed("failed to obtain create account credentials", creds.error())));

  auto email = emailFromCreds(creds->Credentials);
  if (!email) return Fail(stepFailed("failed to read email from creds", email.error()));

  auto reply = duzApi_->CreateAccount(creds->Credentials, accountRequest(in));
  if (!reply) return Fail(stepFailed("account creation failed", reply.error()));
  duz::AccountReplyObj out = reply->value_or(duz::AccountReplyObj{});
  out.EncEmail = *email;
  if (key) {
    out.AdminAccessKey = key->AccessKey;
  } else {
    out.IsEmailPass = true;
    out.Pass.assign(in.Pass.begin(), in.Pass.end());
  }
  return out;
}

Result<duz::AccountReplyObj> ClientImpl::ResetAdminAccessKey(const types::ResetAdminAccessInput& in) {
  MORVELIN_TRY(key, GenerateApiKey());
  auth::ResetDUZAccessKeyCredsParams params;
  params.AdminEmail = in.Email;
  params.AccountId = in.AccountId;
  params.VerificationToken = in.VerificationToken;
  params.AccessCredsParams.AccessRulesParams = apiKeyRules(key);
  auto creds = authApi_->GetResetDUZAccessKeyCredentials(params);
  if (!creds) return Fail(stepFailed("failed to obtain reset account access key credentials", creds.error()));
  auto reply = duzApi_->ResetAccountAccessKey(creds->Credentials);
  if (!reply) return Fail(stepFailed("reset account access key failed", reply.error()));
  duz::AccountReplyObj out = reply->value_or(duz::AccountReplyObj{});
  out.AdminAccessKey = key.AccessKey;
  return out;
}

Result<duz::AccountReplyObj> ClientImpl::ResetAdminAccessPassword(
    const types::ResetAdminAccessPasswordInput& in) {
  std::string hash = in.HashPass;
  if (hash.empty()) {
    auto made = bcryptHash(passText(in.Pass));
    if (!made) return Fail(stepFailed("failed to hash password", made.error()));
    hash = std::move(*made);
  }
  auth::ResetDUZAccessKeyCredsParams params;
  params.AdminEmail = in.ResetAdminAccessInput.Email;
  params.AccountId = in.ResetAdminAccessInput.AccountId;
  params.VerificationToken = in.ResetAdminAccessInput.VerificationToken;
  params.AccessCredsParams.AccessRulesParams = emailPassRules(std::move(hash), "");
  params.AccessCredsParams.AccessRulesParams.NewPassword = passText(in.Pass);
  auto creds = authApi_->GetResetDUZAccessKeyCredentials(params);
  if (!creds) return Fail(stepFailed("failed to obtain reset account password", creds.error()));
  auto reply = duzApi_->ResetAccountAccessKey(creds->Credentials);
  if (!reply) return Fail(stepFailed("reset account password failed", reply.error()));
  duz::AccountReplyObj out = reply->value_or(duz::AccountReplyObj{});
  out.IsEmailPass = true;
  out.Pass.assign(in.Pass.begin(), in.Pass.end());
  return out;
}

Result<void> ClientImpl::ChangeAdminAccountPassword(const types::ChangeAdminAccountPasswordInput& in) {
  auto hash = bcryptHash(in.NewPass);
  if (!hash) return Fail(stepFailed("failed to hash password", hash.error()));
  auth::SetDUZAccessCredsParams params;
  params.UpdateModes = {"update_password"};
  params.AccessRulesParams = emailPassRules(std::move(*hash), "");
  auto setCreds = authApi_->GetSetDuzAccessCredentials(params);
  if (!setCreds) return Fail(Wrapf(setCreds.error(), "failed to obtain reset account password, error: {}"));
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->ChangeAdminAccountPassword(
      creds, setCreds->Credentials,
      duz::UpdateAccountPasswordRequestParams{duz::ChangeAccountPassword{.CurrentPassword = in.CurrentPass}});
}

Result<RequestResetAccessKeyVerificationTokenOutput> ClientImpl::RequestResetAdminAccessVerificationToken(
    const types::RequestResetAdminAccessVerificationTokenInput& in) {
  auth::ResetAccessCredsReqParams params;
  params.Email = in.Email;
  params.RulesType = types::AccessRulesType(in.AccessType);
  params.RedirectUrl = in.RedirectUrl;
  params.AccountId = in.AccountId;
  params.ResponseMode = in.ResponseMode;
  params.CaptchaV3 = in.CaptchaV3;
  params.CaptchaV2 = in.CaptchaV2;
  MORVELIN_TRY_VOID(authApi_->RequestResetDUZAccessKey(params));
  return RequestResetAccessKeyVerificationTokenOutput{};
}

Result<ValidateAccountOutput> ClientImpl::ValidateAccount(const types::ValidateAccountInput& in) {
  MORVELIN_TRY_VOID(
      duzApi_->ValidateAccount({.CustomerEmail = in.Email, .VerificationToken = in.ValidationToken}));
  return ValidateAccountOutput{};
}

Result<RequestVerificationTokenOutput> ClientImpl::RequestVerificationToken(
    const types::RequestVerificationTokenInput& in) {
  MORVELIN_TRY_VOID(duzApi_->RequestVerificationToken(in));
  return RequestVerificationTokenOutput{};
}

}  // namespace morvelin::sdk::internal
