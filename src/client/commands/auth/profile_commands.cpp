#include "client/commands/auth/profile_commands.h"

#include <fmt/format.h>

#include <ctime>

#include "cli/context.h"
#include "client/config/profile.h"
#include "client/config/settings.h"
#include "client/config/startup_tls.h"
#include "client/registry.h"
#include "infra/morvelin_api/auth/creds.h"
#include "infra/morvelin_api/auth/creds_manager.h"

namespace morvelin::commands {

namespace {

constexpr const char* kNotAuthenticated = "Not authenticated";

std::string trimSpace(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string formatExpiry(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

// The token a caller would use: the fixed one of the configuration, else a
// temporary token for the credentials that can be had; "" when none.
std::string chosenToken(sdk::Client* client, const std::shared_ptr<auth::CredsManagerI>& mgr) {
  std::optional<sdk::Credentials> creds;
  if (auto cfg = client->GetConfig(); cfg && cfg->StaticCreds) {
    if (!cfg->StaticCreds->Token.empty()) return cfg->StaticCreds->Token;
    creds = cfg->StaticCreds;
  }
  if (!creds) {
    if (auto* getter = dynamic_cast<auth::SystemAccessCredsGetter*>(mgr.get())) {
      if (auto c = getter->GetCreds()) creds = *c;
    }
  }
  if (!creds) return "";
  auto tmp = client->GetTempToken(*creds);
  return tmp ? tmp->Token : std::string();
}

}  // namespace

std::string maskToken(const std::string& token) {
  if (token.size() <= 11) return "...";
  return token.substr(0, 6) + "..." + token.substr(token.size() - 5);
}

client::RunResult getDefaultProfile::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  GetDefaultProfileInfo info;
  info.ProfileName = ProfileName.empty() ? config::ResolveDefaultProfileName() : ProfileName;
  if (auto p = config::GetClientProfile(info.ProfileName, "", curl)) {
    info.AuthType = p->AccessType;
    info.MorvelinURL = p->GatewayURL;
  }
  if (info.MorvelinURL.empty()) info.MorvelinURL = config::effectiveCurlGatewayURL(config::GetProcessArgs());
  if (info.MorvelinURL.empty()) info.MorvelinURL = config::GetDuzUrl();

  info.AccessID = info.Token = info.TokenExpiry = kNotAuthenticated;
  if (client != nullptr && client->GetAuthApi() != nullptr) {
    if (auto mgr = client->GetCredsManager()) {
      auto duz = mgr->GetDUZCredsWithoutValidation();
      if (duz && !duz->empty()) {
        if (auto claims = auth::ParseUnvalidatedClaimsFromJWT(*duz)) {
          info.AccessID = claims->AccessId;
          std::string token = chosenToken(client, mgr);
          info.Token = maskToken(token.empty() ? *duz : token);
          info.TokenExpiry = formatExpiry(claims->StandardClaims.ExpiresAt);
        }
      }
    }
  }
  out = info;
  return client::RunResult::Of(*out);
}

Result<void> getDefaultProfile::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  const auto& c = fctx.Color();
  fctx.String(fmt::format("Profile:      {}\n", c.Bold(out->ProfileName)));
  fctx.String(fmt::format("Auth Type:    {}\n", c.Bold(out->AuthType)));
  fctx.String(fmt::format("Morvelin URL: {}\n", c.Bold(out->MorvelinURL)));
  fctx.String(fmt::format("Access ID:    {}\n", c.Bold(out->AccessID)));
  fctx.String(fmt::format("Token:        {}\n", c.Bold(out->Token)));
  fctx.String(fmt::format("Token Expiry: {}\n", c.Bold(out->TokenExpiry)));
  return {};
}

client::RunResult setDefaultProfile::Run(const client::RunContext&, sdk::Client*, bool) {
  std::string name = trimSpace(Profile);
  if (name.empty()) return Error("--profile is required");
  // A name no command could load is refused before anything is written;
  // one without a profile file yet is a name like any other.
  if (auto r = config::ValidateProfileName(name); !r) return r.error();
  if (auto r = config::SetDefaultProfileInSettings(name); !r)
    return Wrapf(r.error(), "failed to set default profile: {}");
  out = setDefaultProfileOutput{name};
  return client::RunResult::Of(*out);
}

Result<void> setDefaultProfile::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String(fmt::format("Default profile set to: {}\n", fctx.Color().Bold(out->ProfileName)));
  return {};
}

client::RunResult unconfigure::Run(const client::RunContext&, sdk::Client*, bool) {
  if (auto r = config::RemoveClientProfile(Profile); !r) return Wrapf(r.error(), "unconfigure failed: {}");
  done = true;
  return client::RunResult::Of(unconfigureOutput{});
}

Result<void> unconfigure::Output(const client::RunContext&, cli::Context& fctx) {
  if (!done) return Fail(client::ErrCommandNotExecuted());
  fctx.String(fmt::format("Profile {} successfully unconfigured\n", fctx.Color().Bold(Profile)));
  return {};
}

void RegisterProfileCommands(client::Registry& r) {
  r.Register("get-default-profile", [] { return std::make_unique<getDefaultProfile>(); });
  r.Register("set-default-profile", [] { return std::make_unique<setDefaultProfile>(); });
  r.Register("unconfigure", [] { return std::make_unique<unconfigure>(); });
}

}  // namespace morvelin::commands
