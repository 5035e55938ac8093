#include "gateway/runtime/admin_client.h"

#include <cstdlib>
#include <mutex>

#include "gateway/relay/config_access.h"
#include "gateway/relay/identity_headers.h"
#include "gateway/runtime/gateway_config.h"
#include "gateway/runtime/gateway_jwt.h"
#include "gateway/runtime/services.h"
#include "infra/cache_frontend/cache.h"
#include "infra/cloud_provider/cloud_provider.h"
#include "infra/log/log.h"
#include "infra/routines/pooled_wait.h"
#include "sdk/config/token_fetch.h"

namespace morvelin::gateway {

namespace {

struct State {
  std::mutex getterMu;
  AdminClientGetter getter;
  std::mutex clientMu;  // the administrator-client lock
  std::shared_ptr<sdk::AdminClient> client;
  std::mutex hooksMu;
  std::function<std::string()> detect;
  UidLogin uidLogin;
};

State& St() {
  static State s;
  return s;
}

std::shared_ptr<sdk::CustomerFragmentsConfigJson> customerFragments() {
  auto cf = std::make_shared<sdk::CustomerFragmentsConfigJson>();
  cf->Fragments = Components().GetCFConfig();
  return cf;
}

bool hasIdentityHeader(const sdk::Config& c) {
  for (const char* name : {kClusterIdentityHeader, kGatewayUrlHeader}) {
    auto it = c.CustomHeaders.find(urlx::CanonicalHeaderKey(name));
    if (it != c.CustomHeaders.end() && !it->second.empty() && !it->second.front().empty()) return true;
  }
  return false;
}

}  // namespace

Result<std::shared_ptr<sdk::AdminClient>> adminAccountClient() {
  AdminClientGetter g;
  {
    std::lock_guard lock(St().getterMu);
    g = St().getter;
  }
  return g ? g() : adminAccountClientImpl();
}

void SetAdminAccountClientGetter(AdminClientGetter getter) {
  std::lock_guard lock(St().getterMu);
  St().getter = std::move(getter);
}

void ResetAdminClientForTesting() {
  std::lock_guard lock(St().clientMu);
  St().client.reset();
}

Result<AdminCredentials> getAuthMethodsSecrets() {
  AdminCredentials c;
  MORVELIN_TRY(cert, adminAccountCert());
  c.certificate = cert;
  c.accessId = AdminAccessID();
  c.accountId = getRaw("admin_account_id");
  c.accessKey = adminAccountKey();
  c.password = adminAccountPassword();
  c.uidToken = adminAccountUID();
  return c;
}

void saveAdminClientToCache() {
  auto& client = St().client;
  if (!client) return;
  auto cfg = client->GetConfig();
  if (!cfg) return;
  (void)cache::Set("AdminClient", Any::Of(*cfg));
  if (auto creds = client->GetDUZCreds()) (void)cache::Set(cfg->AccessID + "_duz_creds", Any::Of(*creds));
}

Result<std::shared_ptr<sdk::AdminClient>> adminAccountClientImpl() {
  MORVELIN_TRY(creds, getAuthMethodsSecrets());
  if (creds.accessId.empty() || !creds.uidToken.empty()) {
    if (creds.uidToken.empty()) return Fail("empty access id");
    if (!creds.uidToken.starts_with("u-")) return Fail("invalid universal identity access token");
  }
  std::unique_lock lock(St().clientMu);
  const bool cluster = cache::ClusterCachedEnabled();
  auto& client = St().client;
  if (client) {
    bool reuse = !creds.uidToken.empty();
    if (!reuse) {
      auto cfg = client->GetConfig();
      reuse = cfg && cfg->AccessID == creds.accessId && cfg->APIKey == creds.accessKey && hasIdentityHeader(*cfg) &&
              cfg->Pass == creds.password;
    }
    if (reuse) {
      if (cluster) saveAdminClientToCache();
      return client;
    }
  }
  if (!creds.uidToken.empty()) {
    // A UID login may wait minutes for the cluster's root token: every other
    // request must not wait with it, so it runs without the lock.
    lock.unlock();
    MORVELIN_TRY(made, NewClientByAuthMethod(creds));
    lock.lock();
    if (!client) client = made;
    if (cluster) saveAdminClientToCache();
    return client;
  }
  MORVELIN_TRY(fresh, NewClientByAuthMethod(creds));
  client = fresh;
  if (cluster) saveAdminClientToCache();
  return fresh;
}

bool requiresEmailPasswordAdminLogin(const AdminCredentials& c) {
  if (!c.password.empty() || !c.accessKey.empty() || !c.certificate.empty() || !c.uidToken.empty()) return false;
  return getRaw("admin_auth_type") == "email_password";
}

Result<std::shared_ptr<sdk::AdminClient>> NewClientByAuthMethod(const AdminCredentials& c) {
  const std::string clientType = GetClientType(c.accessId);
  if (!c.password.empty()) return ClientByEmailPass(c.accessId, c.accountId, c.password, "", clientType);
  if (!c.accessKey.empty()) return ClientByAccessKeyAndID(c.accessId, c.accessKey, "", clientType);
  if (!c.certificate.empty()) {
    MORVELIN_TRY(key, adminAccountCertKey());
    return clientCertificate(c.accessId, c.certificate, key);
  }
  if (!c.uidToken.empty()) {
    UidLogin login;
    {
      std::lock_guard lock(St().hooksMu);
      login = St().uidLogin;
    }
    if (!login) return Fail("universal identity token login is not installed");
    return login(c.uidToken);
  }
  if (!requiresEmailPasswordAdminLogin(c)) return clientByCloudID(c.accessId);
  return Fail("gateway configuration administrator must log in again");
}

Result<std::shared_ptr<sdk::AdminClient>> clientByCloudID(const std::string& accessId) {
  std::function<std::string()> detect;
  {
    std::lock_guard lock(St().hooksMu);
    detect = St().detect;
  }
  std::string provider = detect ? detect() : std::string(cloud_provider::kProviderUnknown);
  if (std::string named = cloud_provider::ProviderFromAdminAccessIDType(); !named.empty()) provider = named;
  const std::string url = GetMorvelinUrl();
  std::vector<sdk::Option> opts{sdk::WithCustomerFragments(customerFragments()),
                                sdk::WithClientType(GetClientType(accessId)), WithClusterIdHeader(),
                                WithGatewayUrlHeader()};
  PrintWithTimestamp("cloud provider detected:", provider);
  std::shared_ptr<sdk::Config> cfg;
  if (provider == cloud_provider::kProviderAzure) {
    const char* obj = std::getenv("AZURE_OBJ_ID");
    cfg = sdk::NewConfigForAzureADAccess(url, accessId, sdk::GetDefAzureADAccessTokenFetchFn(obj ? obj : "", ""),
                                         opts);
  } else if (provider == cloud_provider::kProviderAmazon) {
    cfg = sdk::NewConfigForAwsIamAccess(url, accessId, sdk::GetDefAwsIamAccessTokenFetchFn(), opts);
  } else if (provider == cloud_provider::kProviderGoogle) {
    const char* aud = std::getenv("GCP_AUDIENCE");
    cfg = sdk::NewConfigForGCPAccess(url, accessId, sdk::GetDefGCPAccessTokenFetchFn(aud ? aud : ""), opts);
  } else if (provider == cloud_provider::kProviderAlibaba) {
    cfg = sdk::NewConfigForAliCloudAccess(url, accessId, sdk::GetDefAliCloudAccessTokenFetchFn(), opts);
  } else {
    return Fail(
        "unknown or unsupported cloud provider for cloud-id admin auth (access id {}); on EKS Fargate use IRSA or "
        "set ADMIN_ACCESS_ID_TYPE=aws_iam, on AliCloud set ADMIN_ACCESS_ID_TYPE=alicloud or rely on "
        "autodetection, and set AWS_REGION for AWS China STS",
        accessId);
  }
  return sdk::NewClient(cfg);
}

Result<std::shared_ptr<sdk::AdminClient>> clientCertificate(const std::string& accessId, const std::string& cert,
                                                             const std::string& key) {
  if (cert.empty()) return Fail("missing: certificate is required for certificate authentication");
  if (key.empty()) return Fail("missing: certificate-key is required for certificate authentication");
  std::vector<sdk::Option> opts{sdk::WithCertBasedAccess(accessId, cert, key, "", ""),
                                sdk::WithCustomerFragments(customerFragments()),
                                sdk::WithClientType(GetClientType(accessId)), WithClusterIdHeader(),
                                WithGatewayUrlHeader()};
  return sdk::NewClient(sdk::NewConfig(GetMorvelinUrl(), opts));
}

std::vector<sdk::Option> getClientConfigCommonOptions(const std::string& originalClientIP,
                                                      const std::string& clientType) {
  std::vector<sdk::Option> opts{sdk::WithCredsRenewalMode("LAZY"),
                                sdk::WithCustomerFragments(customerFragments()),
                                WithClusterIdHeader(),
                                WithGatewayUrlHeader(),
                                sdk::WithClientType(clientType),
                                sdk::WithSaasHealthCheck([] { return cache::HasDUZConnectivity(); })};
  if (!originalClientIP.empty()) {
    if (std::string jwt = GetGatewayJWT(); !jwt.empty())
      opts.push_back(sdk::WithProxyCredsForwardingIP(jwt, originalClientIP));
  }
  return opts;
}

Result<std::shared_ptr<sdk::AdminClient>> ClientByAccessKeyAndID(const std::string& accessId,
                                                                  const std::string& accessKey,
                                                                  const std::string& originalClientIP,
                                                                  const std::string& clientType,
                                                                  std::vector<sdk::Option> extra) {
  if (accessKey.empty()) return Fail("admin access key is required");
  auto opts = getClientConfigCommonOptions(originalClientIP, clientType);
  opts.push_back(sdk::WithAPIKey(accessId, accessKey));
  opts.insert(opts.end(), extra.begin(), extra.end());
  return sdk::NewClient(sdk::NewConfig(GetMorvelinUrl(), opts));
}

Result<std::shared_ptr<sdk::AdminClient>> ClientByEmailPass(const std::string& accessId, const std::string& accountId,
                                                             const std::string& password,
                                                             const std::string& originalClientIP,
                                                             const std::string& clientType,
                                                             std::vector<sdk::Option> extra) {
  auto opts = getClientConfigCommonOptions(originalClientIP, clientType);
  opts.push_back(sdk::WithPass(accessId, accountId, password));
  opts.insert(opts.end(), extra.begin(), extra.end());
  return sdk::NewClient(sdk::NewConfig(GetMorvelinUrl(), opts));
}

std::string GetClientType(const std::string& accessId) {
  const std::string admin = AdminAccessID();
  if ((admin.empty() && adminAccountUID().empty()) || accessId == admin) return kGatewayAdminClientType;
  return "";
}

void SetCloudProviderDetector(std::function<std::string()> detect) {
  std::lock_guard lock(St().hooksMu);
  St().detect = std::move(detect);
}

void SetUidTokenLogin(UidLogin login) {
  std::lock_guard lock(St().hooksMu);
  St().uidLogin = std::move(login);
}

TimePoint fetchAuthTime() {
  if (cache::HasDUZConnectivity()) {
    if (auto api = AuthApi()) {
      auto t = api->TimeBounded();
      if (!t) {
        log::Infof("Failed to fetch Auth time: {}", t.error().Message());
      } else if (t->Time != 0) {
        return std::chrono::system_clock::time_point(std::chrono::seconds(t->Time));
      }
      log::Info("Failed to fetch Auth time");
    }
  }
  return std::chrono::system_clock::now();
}

// A fetch given up after its wait runs on one bounded pool, where it holds a
// worker, never a thread of its own, and its exchange ends with the wait.
// The pool is never destroyed; ShutdownAuthTimeFetches ends it.
routines::TaskPool& limitedAuthTimeFetches() {
  static auto* pool = new routines::TaskPool("gateway auth time fetches", kAuthTimeFetchThreads, 4);
  return *pool;
}

std::vector<std::string> ShutdownAuthTimeFetches(Duration bound) { return limitedAuthTimeFetches().Shutdown(bound); }

TimePoint fetchAuthTimeWithContext(std::optional<Duration> wait) {
  if (!wait) return fetchAuthTime();
  auto t = routines::WaitOnPool<TimePoint>(limitedAuthTimeFetches(),
                                           http_ex::CancelContext::Background().WithTimeout(*wait),
                                           "gateway auth time fetch",
                                           [](const http_ex::CancelContext&) -> Result<TimePoint> { return fetchAuthTime(); });
  return t ? *t : std::chrono::system_clock::now();
}

}  // namespace morvelin::gateway
