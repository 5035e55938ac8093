#include "client/client_from_profile_sessions.h"

#include "client/client_from_profile.h"
#include "client/config/paths.h"
#include "client/config/relay_creds.h"
#include "client/config/relay_login.h"
#include "client/config/settings.h"
#include "client/config/startup_tls.h"
#include "client/interfaces.h"
#include "core/strconv.h"
#include "infra/morvelin_api/auth/api.h"

namespace morvelin::client {

namespace {

Error loginFailed(const config::ClientProfile& p) {
  return Errorf("failed to log in with profile {}", strconv::Quote(p.ProfileName));
}

}  // namespace

Result<config::Credentials> getCredsLocally(config::ClientProfile& profile,
                                            const std::vector<sdk::ClientOption>& opts) {
  const bool viaGateway = config::UsesGatewayFederatedAuth(&profile);
  if (auto r = config::InitDuzDns(); !r && !viaGateway) {
    return Fail("Unable to retrieve authDNS,  Error: {}", r.error().Message());
  }
  auto cfg = GetClientConfByAccessType(profile, false, opts);
  if (!cfg) return Fail(Wrapf(cfg.error(), "morvelin client initialization failed: {}"));
  if (!*cfg) return Fail("morvelin client initialization failed: access type {} has no login of its own",
                         std::string(profile.AccessType));
  auto& fixed = (*cfg)->StaticCreds;
  if (fixed && fixed->DUZAccessCredentials.empty() && !fixed->Token.empty()) {
    auto full = GetCredsByToken(fixed->Token, *cfg);
    if (full) {
      fixed = *full;
    } else if (viaGateway) {
      return *fixed;
    } else {
      return Fail(Wrapf(full.error(), "failed to get credentials: {}"));
    }
  }
  auto client = sdk::NewClient(*cfg);
  if (!client) return Fail(Wrapf(client.error(), "Error: {}"));
  auto creds = GetSystemAccessCredsFromClient(**client);
  if (!creds) {
    if (creds.error().Message() == "invalid creds manager") return Fail(creds.error());
    return Fail(Wrapf(creds.error(), "failed to get credentials: {}"));
  }
  if (!creds->Token.empty()) return creds;
  auto tmp = (*client)->GetTempToken(*creds);
  if (!tmp) return Fail(Wrapf(tmp.error(), "Failed to get temporary token: {}"));
  creds->Token = tmp->Token;
  return creds;
}

Result<SaasLogin> getCredsFromSaas(config::ClientProfile& profile) {
  if (config::GetAuthDns().empty()) MORVELIN_TRY_VOID(config::InitDuzDns());
  MORVELIN_TRY(cfg, GetClientConfByAccessType(profile, false, {}));
  if (!cfg) return Fail("access type {} has no login of its own", std::string(profile.AccessType));
  MORVELIN_TRY(client, sdk::NewClient(cfg));
  MORVELIN_TRY(creds, GetSystemAccessCredsFromClient(*client));
  return SaasLogin{std::move(creds), std::move(client)};
}

Result<config::Credentials> GetCredsAfterMFA(auth::API& authenticator, const config::ClientProfile& profile,
                                             const std::string& mfaType, bool sendEmail,
                                             config::Prompter& prompter) {
  if (sendEmail && mfaType == "email") {
    MORVELIN_TRY_VOID(
        authenticator.AuthenticateDuzEmailOTP(profile.AccessEmail, profile.AccountId, profile.AccessPass));
  }
  auto otp = prompter.PromptBasic("OTP Code:", true);
  if (!otp) return Fail(Wrapf(otp.error(), "failed to get OTP code: {}"));
  auto reply = authenticator.AuthenticateDuzEmailPassAccessForMFA(profile.AccessEmail, profile.AccountId,
                                                                  profile.AccessPass, *otp, "", true);
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to authenticate: {}"));
  return std::move(reply.Creds);
}

Result<config::Credentials> GetCredsfromCURL(const std::string& gatewayURL, config::ClientProfile& profile,
                                             bool debug) {
  const bool browser = profile.AccessType.IsFederatedIdentityProtocol() ||
                       (profile.AccessType == config::kCert && profile.CertAuthParams.Mode.IsBrowser());
  if (browser) {
    auto creds = getCredsLocally(profile);
    if (!creds) return Fail("Unauthorized via local creds: {}", creds.error().Message());
    return creds;
  }
  MORVELIN_TRY(login, config::GetCredsfromCURLWithProfile(gatewayURL, profile, debug, ""));
  // Without debug lines the reply carries only the token; nothing else is
  // kept then (the cache refuses credentials without any content).
  config::Credentials creds = login.creds.value_or(config::Credentials{});
  if (creds.Token.empty() && (login.creds || !login.token.empty())) creds.Token = login.token;
  return creds;
}

Result<std::string> GetTokenforCURL(Clienter& base) {
  if (auto r = config::InitDuzDns(); !r) {
    if (config::GetAuthDns().empty()) return std::string();
    return Fail(Wrapf(r.error(), "can't setup morvelin client: {}"));
  }
  auto client = base.Client(false, {sdk::WithTmpToken()});
  if (!client) return Fail(Wrapf(client.error(), "can't setup morvelin client: {}"));
  MORVELIN_TRY(creds, GetSystemAccessCredsFromClient(**client));
  return creds.Token;
}

Result<config::Credentials> GetEmailPasswordSession(config::ClientProfile& profile, const std::string& password,
                                                    const std::string& gatewayURL, config::Prompter& prompter) {
  profile.AccessPass = password;
  std::optional<config::Credentials> creds;
  if (!gatewayURL.empty()) {
    MORVELIN_TRY(login, config::GetCredsfromCURLWithProfile(gatewayURL, profile, true, ""));
    if (login.creds && !login.creds->RequiredMFA.empty()) {
      MORVELIN_TRY(second, config::GetCredsfromCURLWithMFA(gatewayURL, profile, true, prompter));
      login = std::move(second);
    }
    creds = std::move(login.creds);
  } else {
    MORVELIN_TRY(login, getCredsFromSaas(profile));
    creds = std::move(login.creds);
    if (!creds->RequiredMFA.empty()) {
      auto api = login.client->GetAuthApi();
      if (!api) return Fail(loginFailed(profile));
      MORVELIN_TRY(second, GetCredsAfterMFA(*api, profile, std::string(creds->RequiredMFA), true, prompter));
      creds = std::move(second);
    }
  }
  if (creds && creds->NeedMfaAppFirstConfig) {
    return Fail("please complete the multi-factor authentication (MFA) setup from the console before using the CLI");
  }
  if (!creds || !creds->RequiredMFA.empty()) return Fail(loginFailed(profile));
  return *creds;
}

Result<void> CacheEmailPasswordSession(const std::string& profileName, const std::string& password,
                                       config::Prompter& prompter) {
  MORVELIN_TRY(profile, config::GetClientProfile(profileName, "", false));
  MORVELIN_TRY(creds, GetEmailPasswordSession(profile, password,
                                              config::effectiveCurlGatewayURL(config::GetProcessArgs()), prompter));
  return config::SaveEmailPasswordSession(profile, &creds);
}

}  // namespace morvelin::client
