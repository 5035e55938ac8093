#include "client/client_from_profile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>

#include "client/config/browser_login.h"
#include "client/config/cert_login.h"
#include "client/config/env.h"
#include "client/config/fsutil.h"
#include "client/config/paths.h"
#include "client/config/pkce.h"
#include "client/config/prompts.h"
#include "client/config/relay_creds.h"
#include "client/config/settings.h"
#include "client/client_from_profile_sessions.h"
#include "client/profile.h"
#include "client/relay.h"
#include "infra/log/log.h"
#include "infra/log/std_output_log.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/morvelin_api/auth/creds.h"
#include "infra/morvelin_api/auth/creds_manager.h"
#include "infra/http_ex/retry.h"
#include "infra/morvelin_api/duz/api.h"
#include "platform/oci.h"
#include "sdk/config/token_fetch.h"

namespace morvelin::client {

namespace {

// Customer fragments are loaded afresh for every build; a missing file is
// the usual case and stays silent. One that cannot be read, is refused (no
// regular file, past its bound, changeable by another account) or does not
// decode is left out with a warning naming why, and the command goes on
// without it: nothing of it is used, and an operation on a key that needs one
// of its fragments fails for want of that fragment. A run builds its clients
// more than once at times; each warning is given once.
std::shared_ptr<sdk::CustomerFragmentsConfigJson> initFromConfigFile() {
  const std::string path = config::GetCustomerFrgsPath();
  if (config::StatErrno(path) == ENOENT) return nullptr;
  auto loaded = sdk::LoadCustomerFragmentsFromFile(path);
  if (loaded) return *loaded;
  const std::string warning = "failed to load customer fragments Error: " + loaded.error().Message();
  static std::mutex mu;
  static auto* given = new std::set<std::string>();
  std::lock_guard lock(mu);
  if (given->insert(warning).second) log::WarnWithoutWaiting(warning);
  return nullptr;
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

std::mutex gPrompterMu;
std::shared_ptr<config::Prompter>& prompterSlot() {
  static std::shared_ptr<config::Prompter> p;
  return p;
}

config::Prompter& loginPrompter() {
  std::lock_guard lock(gPrompterMu);
  auto& p = prompterSlot();
  if (!p) p = std::make_shared<config::ConsolePrompter>();
  return *p;
}

std::string authAddressOrInit(Result<std::string> addr) { return addr ? *addr : config::GetAuthDns(); }

Result<config::Credentials> oidcLogin(config::ClientProfile& p, const std::string& authContext) {
  const std::string gw = config::FederatedAuthGatewayURL(&p);
  auto addr = config::GetAuthDnsWithInitForSamlOrOidcAccess();
  if (!addr && gw.empty()) return Fail(addr.error());
  const std::string authURL = authAddressOrInit(std::move(addr));
  Result<config::Credentials> creds = Fail("no login");
  if (!p.AccessId.empty()) {
    creds = config::newOIDCPKCEFlow(authURL, gw, p.AccessId, p.OIDCSPInternalProvider, authContext)->run();
  } else {
    creds =
        config::NewOIDCAuth(authURL, p.AccessId, p.OIDCSPInternalProvider, authContext, gw)->AuthWithOIDC();
  }
  if (!creds) return creds;
  if (!p.OIDCSPInternalProvider.empty()) {
    auto id = extractAccessIdFromCreds(creds->AuthAccessCredentials);
    p.AccessId = id ? *id : "";
    if (!id) return Fail(id.error());
  }
  return creds;
}

Result<config::Credentials> samlLogin(config::ClientProfile& p, const std::string& authContext) {
  const std::string gw = config::FederatedAuthGatewayURL(&p);
  auto addr = config::GetAuthDnsWithInitForSamlOrOidcAccess();
  if (!addr && gw.empty()) return Fail(addr.error());
  const std::string authURL = authAddressOrInit(std::move(addr));
  if (!p.AccessId.empty()) return config::newSAMLPKCEFlow(authURL, gw, p.AccessId, authContext)->run();
  config::SAMLAuth saml;
  saml.mrvAuthURL = config::getAuthUrl(authURL, p.AccessId);
  saml.authContext = authContext;
  return saml.AuthWithSAML();
}

Result<config::Credentials> certBrowserLogin(config::ClientProfile& p, const std::string& authContext) {
  MORVELIN_TRY(addr, config::getCertAuthDnsWithInitForCertAccess());
  if (!p.AccessId.empty()) return config::newCertPKCEFlow(addr, p.AccessId, authContext)->run();
  config::CertBrowserAuth cert;
  cert.mrvCertAuthURL = addr;
  cert.authContext = authContext;
  return cert.AuthWithBrowser();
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

const Error& ErrSessionExpired() { return config::ErrSessionExpired(); }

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
  auto frg = initFromConfigFile();
  return sdk::NewClient(sdk::NewConfig(
      config::GetDuzUrl(), {sdk::WithAuthURL(config::GetAuthDns()),
                            sdk::WithDisableDNSOptimization(config::GetOptimiseDnsDisable()),
                            sdk::WithCustomerFragments(frg),
                            sdk::WithCredsRenewalMode("LAZY"), sdk::WithStaticCreds(*creds, accessId)}));
}

Result<std::shared_ptr<sdk::Config>> GetClientConfByAccessType(config::ClientProfile& profile, bool curl,
                                                               std::vector<sdk::ClientOption> opts) {
  auto frg = initFromConfigFile();
  opts.push_back(sdk::WithTmpToken());
  auto common = [&](size_t n) {
    std::vector<sdk::ClientOption> o{sdk::WithAuthURL(config::GetAuthDns()),
                                     sdk::WithDisableDNSOptimization(config::GetOptimiseDnsDisable()),
                                     sdk::WithCustomerFragments(frg), sdk::WithCredsRenewalMode("LAZY")};
    o.resize(n);
    return o;
  };
  // head, the first n common options, then the caller's.
  auto build = [&](std::vector<sdk::ClientOption> head, size_t n) {
    for (auto& o : common(n)) head.push_back(std::move(o));
    head.insert(head.end(), opts.begin(), opts.end());
    return sdk::NewConfig(config::GetDuzUrl(), head);
  };
  // Token-based access: the common options, `tail` and the caller's, then
  // the token source under its method name.
  auto token = [&](const std::string& method, sdk::TokenFetchFn fetch, std::vector<sdk::ClientOption> tail) {
    auto o = common(4);
    o.insert(o.end(), tail.begin(), tail.end());
    o.insert(o.end(), opts.begin(), opts.end());
    o.push_back(sdk::WithAccessTokenFetchFn(profile.AccessId, std::move(fetch), method));
    return sdk::NewConfig(config::GetDuzUrl(), o);
  };
  // The common options and the caller's, for the per-type constructors
  // (which add the token source behind them).
  auto withCommon = [&] {
    auto o = common(4);
    o.insert(o.end(), opts.begin(), opts.end());
    return o;
  };
  const std::string authContext = curl ? "curl_proxy" : "cli";

  std::shared_ptr<sdk::Config> cfg;
  const config::AccessType t = profile.AccessType;
  if (t == config::kAccessKey) {
    cfg = build({sdk::WithAPIKey(profile.AccessId, profile.AccessKey)}, 4);
  } else if (t == config::kPassword) {
    if (profile.AccessPass.empty() && !curl) return Fail(sessionExpired(profile.ProfileName));
    cfg = build({sdk::WithPass(profile.AccessEmail, profile.AccountId, profile.AccessPass)}, 4);
  } else if (t == config::kCert && profile.CertAuthParams.Mode.IsBrowser()) {
    MORVELIN_TRY(creds, certBrowserLogin(profile, authContext));
    cfg = build({sdk::WithStaticCreds(creds, profile.AccessId)}, 4);
  } else if (t == config::kCert) {
    const auto& c = profile.CertAuthParams;
    cfg = build({sdk::WithCertBasedAccess(profile.AccessId, c.Cert, c.Key, c.CertChallengeB64,
                                          c.SignedCertChallengeB64)},
                4);
  } else if (t == config::kOIDC) {
    MORVELIN_TRY(creds, oidcLogin(profile, authContext));
    auto head = common(3);
    if (!profile.OIDCSPInternalProvider.empty()) {
      head.push_back(
          sdk::WithInternalOIDCStaticCreds(creds, profile.AccessId, profile.OIDCSPInternalProvider));
    } else {
      head.push_back(sdk::WithStaticCreds(creds, profile.AccessId));
    }
    cfg = build(std::move(head), 0);
  } else if (t == config::kSAML) {
    MORVELIN_TRY(creds, samlLogin(profile, authContext));
    cfg = build({sdk::WithStaticCreds(creds, profile.AccessId)}, 3);
  } else if (t == config::kJWT) {
    std::vector<sdk::ClientOption> tail;
    if (!profile.GatewayURL.empty()) {
      tail.push_back(sdk::WithPreAuthFn(sdk::RefreshGwJwksFn(profile.GatewayURL, profile.AccessId)));
    }
    // The token is copied: a lazy renewal may log in again after the
    // caller's profile is gone.
    cfg = token("oauth2", GetDefCloudIdAccessTokenFn(profile.JWTParams.JWT), std::move(tail));
  } else if (t == config::kUniversalIdentity) {
    cfg = sdk::NewConfigForUniversalIdentityAccess(
        config::GetDuzUrl(), profile.AccessId,
        sdk::GetDefUniversalIdentityAccessTokenFetchFn(profile.UniversalIdentityParams.UIDInitToken, ""),
        withCommon());
  } else if (t == config::kLDAP) {
    MORVELIN_TRY_VOID(config::PromptLDAPUserPassword(profile, loginPrompter()));
    const auto& l = profile.LdapParams;
    cfg = sdk::NewConfigForLdapAccess(config::GetDuzUrl(), profile.AccessId,
                                      sdk::GetDefLdapAccessTokenFetchFn(l.LdapProxyUrl, l.Username, l.Password),
                                      withCommon());
  } else if (t == config::kK8S) {
    const auto& k = profile.K8SAuthParams;
    sdk::TokenFetchFn fetch =
        !profile.K8SServiceAccountToken.empty()
            ? sdk::GetK8SAccessTokenFetchFnFromJWT(profile.GatewayURL, k.K8SAuthConfigName,
                                                   profile.K8SServiceAccountToken)
            : sdk::GetK8SAccessTokenFetchFnFromLocalPath(k.K8SAuthTokenPath, profile.GatewayURL,
                                                         k.K8SAuthConfigName);
    cfg = sdk::NewConfigForK8SAuthAccess(config::GetDuzUrl(), profile.AccessId, std::move(fetch), withCommon());
  } else if (t == config::kKerberos) {
    const auto& k = profile.KerberosAuthParams;
    cfg = sdk::NewConfigForKerberosAccess(
        config::GetDuzUrl(), profile.AccessId,
        sdk::GetDefKerberosAuthMethodTokenFetchFn(profile.GatewayURL, profile.AccessId, k.KeytabData,
                                                  k.Krb5ConfData, k.GatewaySPN, k.KrbUsername, k.DisablePAFXFAST,
                                                  k.KerberosToken),
        withCommon());
  } else if (t.IsCloud()) {
    // A cloud identity given with the profile is presented as it is;
    // otherwise the cloud's own token source finds it in the environment.
    const bool given = !profile.CloudIdentityToken.empty();
    auto fetch = [&](auto fromEnvironment) -> sdk::TokenFetchFn {
      if (given) return GetDefCloudIdAccessTokenFn(profile.CloudIdentityToken);
      return fromEnvironment();
    };
    const std::string duz = config::GetDuzUrl();
    if (t == config::kAwsIam) {
      cfg = sdk::NewConfigForAwsIamAccess(duz, profile.AccessId,
                                          fetch([] { return sdk::GetDefAwsIamAccessTokenFetchFn(); }), withCommon());
    } else if (t == config::kAzureAD) {
      const auto& a = profile.AzureADParams;
      cfg = sdk::NewConfigForAzureADAccess(
          duz, profile.AccessId,
          fetch([&] { return sdk::GetDefAzureADAccessTokenFetchFn(a.AzureADObjectId, a.AzureCloud); }),
          withCommon());
    } else if (t == config::kGCP) {
      cfg = sdk::NewConfigForGCPAccess(
          duz, profile.AccessId,
          fetch([&] { return sdk::GetDefGCPAccessTokenFetchFn(profile.GCPParams.GCPAudience); }), withCommon());
    } else if (t == config::kAliCloud) {
      cfg = sdk::NewConfigForAliCloudAccess(
          duz, profile.AccessId, fetch([] { return sdk::GetDefAliCloudAccessTokenFetchFn(); }), withCommon());
    } else if (t == config::kHuawei) {
      cfg = sdk::NewConfigForHuaweiAccess(
          duz, profile.AccessId, fetch([] { return sdk::GetDefHuaweiAccessTokenFetchFn(""); }), withCommon());
    } else {
      auto& o = profile.OCIAuthParams;
      if (!given && o.OCIGroupOCIDS.empty()) {
        auto groups = getOciGroupsFromSaas(profile.AccessId, o.OCIAuthType);
        o.OCIGroupOCIDS = groups ? *groups : std::vector<std::string>{};
        if (!groups)
          return Fail(Wrapf(groups.error(), "missing oci group ocids and failed to fetch them from saas: {}"));
      }
      cfg = sdk::NewConfigForOCIAccess(
          duz, profile.AccessId,
          fetch([&] { return sdk::GetDefOCIAccessTokenFetchFn(o.OCIAuthType, o.OCIGroupOCIDS); }), withCommon());
    }
  } else {
    return std::shared_ptr<sdk::Config>();
  }

  if (cfg->ClientType.empty()) {
    cfg->ClientType = authContext;
    cfg->CustomHeaders["Morvelinclienttype"] = {cfg->ClientType};
  }
  return cfg;
}

Result<std::vector<std::string>> getOciGroupsFromSaas(const std::string& accessId, const std::string& authType) {
  auto proof = platform::oci::GetSignedAuthRequest(authType);
  if (!proof) return Fail(Wrapf(proof.error(), "failed to get a signed oci auth request: {}"));
  auth::OciSignedRequest req{proof->Url, proof->headers, std::vector<uint8_t>(proof->Body.begin(), proof->Body.end())};
  auto groups = auth::NewAPI(config::GetAuthDns())->GetOciGroups(accessId, req);
  if (!groups) return Fail(Wrapf(groups.error(), "failed to get group OCIDS from saas: {}"));
  return groups;
}

sdk::TokenFetchFn GetDefCloudIdAccessTokenFn(std::string cloudIdentity) {
  return [id = std::move(cloudIdentity)]() -> Result<std::string> { return id; };
}

Result<std::string> extractAccessIdFromCreds(const std::string& authCreds) {
  auto claims = auth::ParseUnvalidatedClaimsFromJWT(authCreds);
  if (!claims) return Fail("failed to parse claims from JWT. error: {}", claims.error().Message());
  return claims->AccessId;
}

namespace {

// Clients made from a saved login, with the file it came from: a refusal of
// their credentials removes the file so that the next client logs in anew.
std::mutex gSavedLoginsMu;
std::vector<std::pair<std::weak_ptr<sdk::AdminClient>, std::string>> gSavedLogins;

void rememberSavedLogin(const std::shared_ptr<sdk::AdminClient>& client, const std::string& path) {
  std::lock_guard lock(gSavedLoginsMu);
  std::erase_if(gSavedLogins, [](const auto& e) { return e.first.expired(); });
  gSavedLogins.emplace_back(client, path);
}

}  // namespace

bool DropRefusedSavedLogin(const sdk::AdminClient* client) {
  std::string path;
  {
    std::lock_guard lock(gSavedLoginsMu);
    auto it = std::find_if(gSavedLogins.begin(), gSavedLogins.end(),
                           [client](const auto& e) { return e.first.lock().get() == client; });
    if (client == nullptr || it == gSavedLogins.end()) return false;
    path = it->second;
    gSavedLogins.erase(it);
  }
  if (auto r = config::RemoveStaticCreds(path); !r) {
    log::Warnf("failed to remove refused credentials {}: {}", path, r.error().Message());
  }
  return true;
}

Result<std::shared_ptr<sdk::AdminClient>> CreateClientFromProfile(
    const config::ClientProfile* profile, const std::vector<sdk::ClientOption>& opts) {
  auto frg = initFromConfigFile();
  // The saved credentials are read before the service addresses, whose
  // first read may wait for their look-up.
  std::optional<config::ClientProfile> copy;
  std::string credsPath;
  Result<config::Credentials> saved = Fail("no credentials file");
  if (profile != nullptr) {
    copy = *profile;
    credsPath = credsFilePathOfProfile(*copy);
    if (!credsPath.empty()) saved = config::LoadStaticCredsFromFile(credsPath);
  }
  std::vector<sdk::ClientOption> baseOpts{sdk::WithAuthURL(config::GetAuthDns()),
                                          sdk::WithCertAuthURL(config::GetCertAuthDns()),
                                          sdk::WithDisableDNSOptimization(config::GetOptimiseDnsDisable()),
                                          sdk::WithCustomerFragments(frg), sdk::WithCredsRenewalMode("LAZY")};
  baseOpts.insert(baseOpts.end(), opts.begin(), opts.end());
  auto base = sdk::NewConfig(config::GetDuzUrl(), baseOpts);
  if (profile == nullptr) return sdk::NewClient(base);

  config::ClientProfile& p = *copy;
  const bool session = isEmailPasswordSession(p);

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
    auto client =
        sdk::NewClient(sdk::NewConfig(config::GetDuzUrl(), staticCredsOptions(*saved, profileId(p), frg, opts)));
    if (client && *client) rememberSavedLogin(*client, credsPath);
    return client;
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
        sdk::NewConfig(config::GetDuzUrl(), staticCredsOptions(*creds, profileId(p), frg, opts)));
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
  // Wrapped, so that a refusal's status reaches the caller.
  if (!creds) return Fail(Wrapf(creds.error(), "failed to get credentials. error: {}"));
  if (p.AccessType != config::kUniversalIdentity && !credsPath.empty()) {
    (void)config::SaveStaticCredsToFile(credsPath, *creds);
  }
  return client;
}

void SetLoginPrompter(std::shared_ptr<config::Prompter> prompter) {
  std::lock_guard lock(gPrompterMu);
  prompterSlot() = std::move(prompter);
}

void InstallClientFromProfile() {
  ProfileServices s;
  s.createClientFromProfile = [](const config::ClientProfile& profile,
                                 const std::vector<sdk::ClientOption>& opts) {
    return CreateClientFromProfile(&profile, opts);
  };
  s.dropRefusedSavedLogin = DropRefusedSavedLogin;
  SetProfileServices(std::move(s));
  SetRelayLogin(GetCredsfromCURL);
}

void InstallPlatformFetchers() {
  config::SetStatusFetcher([](const std::string& url, Duration limit) -> Result<config::DuzStatus> {
    std::vector<duz::Option> opts;
    if (limit > Duration()) {
      // One attempt, bounded as a whole (connecting included).
      http_ex::ClientOptions o;
      o.connectTimeout = limit;
      o.timeout = limit;
      o.tls = http_ex::GetHttpTransportTlsConf();
      opts = {duz::WithMaxAttempts(1), duz::WithHTTPClient(std::make_shared<http_ex::HttpClient>(o))};
    }
    MORVELIN_TRY(reply, duz::NewAPI(url, opts)->Status());
    config::DuzStatus st;
    if (reply) {
      st.AuthDNS = reply->AuthDNS;
      st.CertAuthDNS = reply->CertAuthDNS;
      st.ArtifactsBucketType = reply->ArtifactsBucketType;
      st.CLIArtifactBucketName = reply->CLIArtifactBucketName;
    }
    return st;
  });
  config::SetTokenCredsFetcher([](const std::string& token) -> Result<config::Credentials> {
    auto client = CreateClientFromProfile(nullptr, {sdk::WithTToken(token)});
    if (!client) return Fail(Wrapf(client.error(), "failed to create client: {}"));
    auto creds = (*client)->GetTempCreds(token);
    if (!creds) return Fail(Wrapf(creds.error(), "failed to get credentials for token {}: {}", token));
    return creds;
  });
}

}  // namespace morvelin::client
