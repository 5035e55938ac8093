#include "client/profile.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "client/client_cache.h"
#include "client/config/credentials.h"
#include "client/config/settings.h"
#include "core/urlx.h"
#include "infra/morvelin_api/auth/creds.h"

namespace morvelin::client {

namespace {

ProfileServices defaultServices() {
  ProfileServices s;
  s.getClientProfile = [](const std::string& name, bool curl) {
    return config::GetClientProfile(name, "", curl);
  };
  s.getClientUidProfile = [](const std::string& token) { return config::GetClientUidProfile(token); };
  s.resolveDefaultProfileName = [] { return config::ResolveDefaultProfileName(); };
  s.isCacheDisabled = [] { return config::IsCacheDisabled(); };
  s.createClientFromProfile =
      [](const config::ClientProfile&,
         const std::vector<sdk::ClientOption>&) -> Result<std::shared_ptr<sdk::AdminClient>> {
    return Fail("creating a platform client from a profile is not available in this build");
  };
  s.dropRefusedSavedLogin = [](const sdk::AdminClient*) { return false; };
  return s;
}

std::shared_mutex gServicesMu;
ProfileServices& servicesSlot() {
  static ProfileServices s = defaultServices();
  return s;
}

bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool isUIDChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

// Single flight per key; a finished result stays available for a while.
class ClientFunnel {
 public:
  using Value = Result<std::shared_ptr<sdk::AdminClient>>;

  Value Do(const std::string& key, const std::function<Value()>& fn) {
    std::shared_ptr<Call> call;
    bool leader = false;
    {
      std::lock_guard lock(mu_);
      const auto now = std::chrono::steady_clock::now();
      for (auto it = calls_.begin(); it != calls_.end();) {
        if (it->second->finished && now - it->second->doneAt > kKeep) {
          it = calls_.erase(it);
        } else {
          ++it;
        }
      }
      auto it = calls_.find(key);
      if (it != calls_.end()) {
        call = it->second;
      } else {
        call = std::make_shared<Call>();
        call->future = call->promise.get_future().share();
        calls_[key] = call;
        leader = true;
      }
    }
    if (leader) {
      call->promise.set_value(fn());
      std::lock_guard lock(mu_);
      call->finished = true;
      call->doneAt = std::chrono::steady_clock::now();
    }
    return call->future.get();
  }

 private:
  static constexpr auto kKeep = std::chrono::seconds(5);
  struct Call {
    std::promise<Value> promise;
    std::shared_future<Value> future;
    bool finished = false;
    std::chrono::steady_clock::time_point doneAt;
  };
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Call>> calls_;
};

ClientFunnel& clientFunnel() {
  static ClientFunnel f;
  return f;
}

}  // namespace

void SetProfileServices(ProfileServices s) {
  std::unique_lock lock(gServicesMu);
  auto& cur = servicesSlot();
  if (s.getClientProfile) cur.getClientProfile = std::move(s.getClientProfile);
  if (s.getClientUidProfile) cur.getClientUidProfile = std::move(s.getClientUidProfile);
  if (s.resolveDefaultProfileName) cur.resolveDefaultProfileName = std::move(s.resolveDefaultProfileName);
  if (s.isCacheDisabled) cur.isCacheDisabled = std::move(s.isCacheDisabled);
  if (s.createClientFromProfile) cur.createClientFromProfile = std::move(s.createClientFromProfile);
  if (s.dropRefusedSavedLogin) cur.dropRefusedSavedLogin = std::move(s.dropRefusedSavedLogin);
}

ProfileServices GetProfileServices() {
  std::shared_lock lock(gServicesMu);
  return servicesSlot();
}

void ResetProfileServices() {
  std::unique_lock lock(gServicesMu);
  servicesSlot() = defaultServices();
}

bool IsUIDTokenText(std::string_view s) {
  if (s.size() != 62 || !hasPrefix(s, "u-")) return false;
  return std::all_of(s.begin() + 2, s.end(), isUIDChar);
}

bool IsOfflineToken(std::string_view s) {
  return s.size() == 35 && hasPrefix(s, "t-") && s.substr(32, 2) == "lo";
}

bool Profile::IsToken() const {
  return hasPrefix(ProfileName, "t-") || hasPrefix(ProfileName, "u-") || hasPrefix(UIDToken, "u-");
}

bool Profile::IsUID() const { return hasPrefix(ProfileName, "u-") || hasPrefix(UIDToken, "u-"); }

void Profile::moveUIDToken() {
  if (!ProfileName.empty() && IsUIDTokenText(ProfileName)) {
    UIDToken = ProfileName;
    ProfileName.clear();
  }
}

Result<config::ClientProfile> Profile::ClientProfile(bool curl) {
  auto svc = GetProfileServices();
  moveUIDToken();
  if (!UIDToken.empty()) {
    auto p = svc.getClientUidProfile(UIDToken);
    if (!p) return Fail(Wrapf(p.error(), "failed to load UID token: {}"));
    return p;
  }
  if (curl && !config::IsValidCurlProfileToken(ProfileName)) return Fail("invalid token");
  if (ProfileName.empty()) ProfileName = svc.resolveDefaultProfileName();
  auto p = svc.getClientProfile(ProfileName, curl);
  if (!p) return Fail(Wrapf(p.error(), "failed to load profile: {}"));
  return p;
}

Result<std::optional<config::ClientProfile>> Profile::getProfileFormToken(bool curl) {
  auto svc = GetProfileServices();
  moveUIDToken();
  if (!UIDToken.empty()) {
    auto p = svc.getClientUidProfile(UIDToken);
    if (!p) return Fail(Wrapf(p.error(), "failed to load UID token: {}"));
    return std::optional<config::ClientProfile>(std::move(*p));
  }
  if (!config::IsValidCurlProfileToken(ProfileName)) {
    if (curl) return Fail("invalid token");
    return std::optional<config::ClientProfile>();
  }
  if (svc.isCacheDisabled()) return std::optional<config::ClientProfile>();
  config::ClientProfile p;
  p.ProfileName = ProfileName;
  p.AccessId = ProfileName;
  p.AccessType = config::kStaticCreds;
  return std::optional<config::ClientProfile>(std::move(p));
}

std::vector<sdk::ClientOption> ensureClientTypeForCreateClient(std::vector<sdk::ClientOption> opts,
                                                               bool curl) {
  if (!curl) return opts;
  sdk::Config probe;
  sdk::ApplyOptions(probe, opts);
  if (!probe.ClientType.empty()) return opts;
  std::vector<sdk::ClientOption> out;
  out.reserve(opts.size() + 1);
  out.push_back(sdk::WithClientType("curl_proxy"));
  for (auto& o : opts) out.push_back(std::move(o));
  return out;
}

std::string hashHeaders(const sdk::Header& headers) {
  std::vector<std::string> names;
  for (const auto& [name, _] : headers) {
    std::string lower = name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "gw-cluster-identity" || lower == "gw-address") continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::string input;
  for (const auto& name : names) {
    input += name;
    input += ':';
    const auto& values = headers.at(name);
    for (size_t i = 0; i < values.size(); i++) {
      if (i > 0) input += ',';
      input += values[i];
    }
    input += '\n';
  }
  return Md5Hex(input);
}

std::string TokenCacheKey(const std::string& profileName, const std::string& accessId,
                          const std::string& digest) {
  return "client-" + Sha256Hex(profileName + accessId) + digest;
}

std::string LegacyCacheKey(const std::string& profileName, const std::string& accessId,
                           const std::string& digest) {
  return "client-" + profileName + accessId + digest;
}

Result<std::shared_ptr<sdk::AdminClient>> Profile::Client(bool curl, std::vector<sdk::ClientOption> opts) {
  auto svc = GetProfileServices();
  config::ClientProfile stored;
  {
    auto fromToken = getProfileFormToken(curl);
    if (!fromToken) return Fail(fromToken.error());
    if (fromToken->has_value()) {
      stored = std::move(**fromToken);
    } else {
      auto p = ClientProfile(curl);
      if (!p) return Fail(p.error());
      stored = std::move(*p);
    }
  }

  for (const auto& o : clientOptions) opts.push_back(o);
  if (curl) opts.push_back(sdk::WithRestrictClientAccount());
  opts = ensureClientTypeForCreateClient(std::move(opts), curl);

  if (svc.isCacheDisabled()) return svc.createClientFromProfile(stored, opts);

  sdk::Config request;
  sdk::ApplyOptions(request, opts);
  const std::string digest = request.CustomHeaders.empty() ? "" : hashHeaders(request.CustomHeaders);
  const std::string tokenKey = TokenCacheKey(stored.ProfileName, stored.AccessId, digest);
  const std::string legacyKey = LegacyCacheKey(stored.ProfileName, stored.AccessId, digest);

  if (auto c = GetClientFromCache(tokenKey, &request); c && *c) {
    if (auto r = enforceCachedAuthMethodRestrictions(*(*c)->GetConfig(), request); !r) return Fail(r.error());
    return *c;
  }
  if (auto c = GetClientFromCache(legacyKey, &request); c && *c) {
    auto cfg = *(*c)->GetConfig();
    if (auto r = enforceCachedAuthMethodRestrictions(cfg, request); !r) return Fail(r.error());
    SaveClientConfigInCache(tokenKey, &cfg, digest);
    GetGlobalCache()->Remove(legacyKey);
    return *c;
  }
  if (IsOfflineToken(ProfileName) && GetGlobalCache()->HasDUZConnectivity()) {
    return Fail("offline authentication token is no longer valid, re-authentication required");
  }
  auto built = clientFunnel().Do(tokenKey, [&] { return svc.createClientFromProfile(stored, opts); });
  if (!built) return Fail(built.error());
  if (!*built) return Fail("failed to casting funnel value to sdk.AdminClient");
  auto cfg = *(*built)->GetConfig();
  if (auto r = enforceCachedAuthMethodRestrictions(cfg, request); !r) return Fail(r.error());
  SaveClientConfigInCache(tokenKey, &cfg, digest);
  return *built;
}

Result<std::string> Profile::GetSecretCacheKey(sdk::Client* client) {
  if (client != nullptr) {
    auto mgr = client->GetCredsManager();
    if (mgr != nullptr) {
      auto creds = mgr->GetDUZCredsWithoutValidation();
      if (creds && !creds->empty()) {
        auto claims = auth::ParseUnvalidatedClaimsFromJWT(*creds);
        if (claims && !claims->AccessId.empty() && !claims->SubjectParams.empty()) {
          return claims->AccessId + "_" + Md5Hex(claims->SubjectParams);
        }
      }
    }
  }
  if (config::IsValidCurlProfileToken(ProfileName)) return "str-" + ProfileName + "-" + UIDToken;
  return Fail("invalid key");
}

}  // namespace morvelin::client
