#include "client/client_from_profile.h"

#include <cstdio>

#include "client/config/paths.h"
#include "client/config/settings.h"
#include "client/profile.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/morvelin_api/auth/creds_manager.h"

namespace morvelin::client {

namespace {

// Customer fragments are loaded afresh for every build; a missing file is
// the usual case and stays silent.
std::shared_ptr<sdk::CustomerFragmentsConfigJson> initFromConfigFile() {
  const std::string path = config::GetCustomerFrgsPath();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  std::fclose(f);
  auto loaded = sdk::LoadCustomerFragmentsFromFile(path);
  if (!loaded) {
    log::Warnf("failed to load customer fragments Error: {}", loaded.error().Message());
    return nullptr;
  }
  return *loaded;
}

std::string profileId(const config::ClientProfile& p) {
  if (!p.AccessId.empty()) return p.AccessId;
  if (!p.AccessEmail.empty()) return p.AccessEmail;
  return p.OIDCSPInternalProvider;
}

bool isEmailPasswordSession(const config::ClientProfile& p) {
  return p.AccessType == config::kPassword && p.AccessPass.empty();
}

Error sessionExpired(const std::string& profileName) {
  return Wrapf(ErrSessionExpired(), "{}: {}", profileName);
}

std::vector<sdk::ClientOption> staticCredsOptions(const config::Credentials& creds, const std::string& id,
                                                  std::shared_ptr<sdk::CustomerFragmentsConfigJson> frg,
                                                  const std::vector<sdk::ClientOption>& extra) {
  std::vector<sdk::ClientOption> o{sdk::WithStaticCreds(creds, id), sdk::WithAuthURL(config::GetAuthDns()),
                                   sdk::WithDisableDNSOptimization(config::GetOptimiseDnsDisable()),
                                   sdk::WithCustomerFragments(std::move(frg))};
  o.insert(o.end(), extra.begin(), extra.end());
  return o;
}

}  // namespace

const Error& ErrSessionExpired() {
  static const Error e("session expired, please run 'morvelin configure' again");
  return e;
}

std::string credsFilePathOfProfile(const config::ClientProfile& p) {
  if (p.AccessType == config::kStaticCreds) return p.StaticCredsParams.StaticCredsFilePath;
  if (isEmailPasswordSession(p)) return config::GetEmailPasswordSessionPath(p.ProfileName);
  return config::GetTmpCredsFilePath() + p.ProfileName + "-" + profileId(p);
}

Result<int64_t> GetAuthTime() {
  auto api = auth::NewAPI(config::GetAuthDns());
  MORVELIN_TRY(t, api->Time());
  return t.Time;
}

Result<config::Credentials> GetSystemAccessCredsFromClient(sdk::AdminClient& client) {
  auto mgr = client.GetCredsManager();
  if (auto* g = dynamic_cast<auth::SystemAccessCredsGetter*>(mgr.get())) return g->GetCreds();
  return Fail("invalid creds manager");
}

Result<config::Credentials> GetCredsByToken(const std::string& token, std::shared_ptr<sdk::Config> cfg) {
  MORVELIN_TRY(c, sdk::NewClient(std::move(cfg)));
  return c->GetTempCreds(token);
}

Result<std::shared_ptr<sdk::AdminClient>> CreateClientFromCreds(const std::string& accessId,
                                                                const config::Credentials* creds) {
  if (creds == nullptr) return Fail("creds not specified");
  return sdk::NewClient(sdk::NewConfig(
      config::GetDuzUrl(), {sdk::WithAuthURL(config::GetAuthDns()),
                            sdk::WithDisableDNSOptimization(config::GetOptimiseDnsDisable()),
                            sdk::WithCustomerFragments(initFromConfigFile()),
                            sdk::WithCredsRenewalMode("LAZY"), sdk::WithStaticCreds(*creds, accessId)}));
}

Result<std::shared_ptr<sdk::Config>> GetClientConfByAccessType(config::ClientProfile& profile, bool curl,
                                                               std::vector<sdk::ClientOption> opts) {
  auto frg = initFromConfigFile();
  opts.push_back(sdk::WithTmpToken());
  auto common = [&](int n) {
    std::vector<sdk::ClientOption> o{sdk::WithAuthURL(config::GetAuthDns()),
                                     sdk::WithDisableDNSOptimization(config::GetOptimiseDnsDisable()),
                                     sdk::WithCustomerFragments(frg), sdk::WithCredsRenewalMode("LAZY")};
    o.resize(static_cast<size_t>(n));
    return o;
  };
  auto build = [&](std::vector<sdk::ClientOption> head) {
    head.insert(head.end(), opts.begin(), opts.end());
    return sdk::NewConfig(config::GetDuzUrl(), head);
  };

  std::shared_ptr<sdk::Config> cfg;
  const config::AccessType& t = profile.AccessType;
  if (t == config::kAccessKey) {
    std::vector<sdk::ClientOption> head{sdk::WithAPIKey(profile.AccessId, profile.AccessKey)};
    for (auto& o : common(4)) head.push_back(std::move(o));
    cfg = build(std::move(head));
  } else if (t == config::kPassword) {
    if (profile.AccessPass.empty() && !curl) return Fail(sessionExpired(profile.ProfileName));
    std::vector<sdk::ClientOption> head{
        sdk::WithPass(profile.AccessEmail, profile.AccountId, profile.AccessPass)};
    for (auto& o : common(4)) head.push_back(std::move(o));
    cfg = build(std::move(head));
  } else if (t == config::kCert || t == config::kOIDC || t == config::kSAML || t == config::kLDAP ||
             t == config::kK8S || t == config::kAwsIam || t == config::kAzureAD || t == config::kGCP ||
             t == config::kAliCloud || t == config::kHuawei || t == config::kOCI || t == config::kJWT ||
             t == config::kKerberos || t == config::kUniversalIdentity) {
    return Fail(Errorf("access type {} is not supported yet", std::string(t)));
  } else {
    return std::shared_ptr<sdk::Config>();
  }

  if (cfg->ClientType.empty()) {
    cfg->ClientType = curl ? "curl_proxy" : "cli";
    cfg->CustomHeaders["Morvelinclienttype"] = {cfg->ClientType};
  }
  return cfg;
}

Result<std::shared_ptr<sdk::AdminClient>> CreateClientFromProfile(
    const config::ClientProfile* profile, const std::vector<sdk::ClientOption>& opts) {
  auto frg = initFromConfigFile();
  std::vector<sdk::ClientOption> baseOpts{sdk::WithAuthURL(config::GetAuthDns()),
                                          sdk::WithCertAuthURL(config::GetCertAuthDns()),
                                          sdk::WithDisableDNSOptimization(config::GetOptimiseDnsDisable()),
                                          sdk::WithCustomerFragments(frg), sdk::WithCredsRenewalMode("LAZY")};
  baseOpts.insert(baseOpts.end(), opts.begin(), opts.end());
  auto base = sdk::NewConfig(config::GetDuzUrl(), baseOpts);
  if (profile == nullptr) return sdk::NewClient(base);

  config::ClientProfile p = *profile;
  const bool session = isEmailPasswordSession(p);
  const std::string credsPath = credsFilePathOfProfile(p);
  auto saved = credsPath.empty() ? Result<config::Credentials>(Fail("no credentials file"))
                                 : config::LoadStaticCredsFromFile(credsPath);

  bool usable = false;
  if (saved) {
    auto authTime = GetAuthTime();
    if (authTime) {
      usable = config::CredsUsable(*authTime, saved->Expiry);
    } else if (session) {
      log::Warnf("Failed to fetch Auth time: {}. Using local time for cached email/password session",
                 authTime.error().Message());
      usable = config::CredsUsable(config::NowUnix(), saved->Expiry);
    } else {
      log::Warnf("Failed to fetch Auth time: {}. Will treat creds as expired", authTime.error().Message());
    }
  }

  if (usable) {
    return sdk::NewClient(
        sdk::NewConfig(config::GetDuzUrl(), staticCredsOptions(*saved, p.AccessId, frg, opts)));
  }

  if (session) {
    if (saved) (void)config::RemoveStaticCreds(credsPath);
    return Fail(sessionExpired(p.ProfileName));
  }

  if (p.AccessType == config::kStaticCreds) {
    auto creds = GetCredsByToken(p.ProfileName, base);
    if (!creds) return Fail(Wrapf(creds.error(), "credentials have expired:{}"));
    (void)config::CreateStaticCredsProfile(*creds, p.AccessId, p.AccessEmail);
    return sdk::NewClient(
        sdk::NewConfig(config::GetDuzUrl(), staticCredsOptions(*creds, p.AccessId, frg, opts)));
  }

  MORVELIN_TRY(cfg, GetClientConfByAccessType(p, false, opts));
  if (!cfg) return Fail(Errorf("access type {} is not supported yet", std::string(p.AccessType)));
  if (cfg->StaticCreds && cfg->StaticCreds->DUZAccessCredentials.empty() &&
      !cfg->StaticCreds->Token.empty()) {
    auto creds = GetCredsByToken(cfg->StaticCreds->Token, cfg);
    if (!creds) return Fail(Wrapf(creds.error(), "failed to get credentials: {}"));
    cfg->StaticCreds = *creds;
  }
  MORVELIN_TRY(client, sdk::NewClient(cfg));
  auto creds = GetSystemAccessCredsFromClient(*client);
  if (!creds) return Fail(Errorf("failed to get credentials. error: {}", creds.error().Message()));
  if (p.AccessType != config::kUniversalIdentity && !credsPath.empty()) {
    (void)config::SaveStaticCredsToFile(credsPath, *creds);
  }
  return client;
}

void InstallClientFromProfile() {
  ProfileServices s;
  s.createClientFromProfile = [](const config::ClientProfile& profile,
                                 const std::vector<sdk::ClientOption>& opts) {
    return CreateClientFromProfile(&profile, opts);
  };
  SetProfileServices(std::move(s));
}

}  // namespace morvelin::client
