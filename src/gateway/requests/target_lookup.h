// Read-through lookups for gateway-side producers, importers and connectors:
// fetch from the platform and remember the result in the gateway cache; fall
// back to the remembered copy when the platform is unreachable or the fetch
// fails. Also the small helpers producers share and the JSON records of
// produced credentials.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "gateway/requests/cache_access.h"
#include "infra/dnsquery/lookup_pool.h"
#include "infra/http_ex/context.h"
#include "infra/log/log.h"
#include "infra/types/targets.h"
#include "sdk/client.h"

namespace morvelin::gateway::requests {

inline constexpr const char* kTargetCachePrefix = "cache-target-name-";

template <class T>
Result<T> GetObjectWithCacheConsideration(const std::function<Result<T>()>& fetch, const std::string& key,
                                          bool considerCache) {
  auto cached = [&key]() -> std::optional<T> {
    auto v = GetFromTrevanicCache(key);
    if (!v || v->template As<T>() == nullptr) return std::nullopt;
    return *v->template As<T>();
  };
  if (considerCache && !HasDUZConnectivity()) {
    if (auto hit = cached()) {
      log::Infof("[GetObjectWithCacheConsideration] get object from cache, name: {}", key);
      return *hit;
    }
  }
  if (!fetch) return Fail("unable to fetch data with empty fetchFunc");
  auto fetched = fetch();
  if (!fetched) {
    if (auto hit = cached()) {
      log::Infof("[GetObjectWithCacheConsideration]  get object from cache, name: {}", key);
      return *hit;
    }
    return fetched;
  }
  SetToTrevanicCache(key, Any::Of(*fetched));
  return fetched;
}

Result<types::GetTargetDetailsOutput> GetTargetWithCacheConsideration(sdk::Client& client, const std::string& name,
                                                                      bool considerCache);
Result<types::GetTargetDetailsOutput> GetTargetDetailsFromLinkedTargetParent(sdk::Client& client,
                                                                             const types::GetTargetDetailsOutput& linked,
                                                                             bool considerCache);

// Every "{{name}}" of the map replaced by its value.
std::string QueryHelper(std::string text, const std::map<std::string, std::string>& values);
// "Failed to %s. Error: %w".
Error AWSBuildError(const std::string& operation, const Error& err);
// The addresses of the host: "host", "host:port", "[v6]:port" or a bare
// address ("::1"); an address is read as it is. The system's resolver takes
// no context and may wait long: a name (not an address) is
// looked up on a bounded pool of kHostLookupThreads workers, and the caller
// waits only while ctx lasts ("context canceled" / "context deadline
// exceeded" once it ends; a look-up still running then ends on its worker,
// its answer dropped). A caller that finds every worker busy waits for one,
// also only while ctx lasts; "host address look-up: too many calls in
// flight" when kHostLookupQueue callers already wait.
Result<std::vector<std::string>> LookupHostIPs(const http_ex::CancelContext& ctx, const std::string& host);
// The pool is dnsquery's look-up pool (infra/dnsquery/lookup_pool.h), which
// the SRV and TXT look-ups share.
inline constexpr size_t kHostLookupThreads = dnsquery::kLookupThreads, kHostLookupQueue = dnsquery::kLookupQueue;
// Ends the look-ups' pool (a gateway's shutdown): queued look-ups are
// dropped, running ones waited for up to `bound`; the labels of those left.
std::vector<std::string> ShutdownHostLookups(Duration bound);

}  // namespace morvelin::gateway::requests

namespace morvelin::gateway::requests::common_util {

// The JSON bodies producers return as a dynamic secret's value.
struct Credentials {
  std::string User, Password, TTLInMinutes, ID, PrivateKey;
  void Reflect(reflect::DeferredFields auto& f) {
    f("User", User, R"(json:"user")");
    f("Password", Password, R"(json:"password,omitempty")");
    f("TTLInMinutes", TTLInMinutes, R"(json:"ttl_in_minutes")");
    f("ID", ID, R"(json:"id")");
    f("PrivateKey", PrivateKey, R"(json:"private_key,omitempty")");
  }
};
struct AWSDynamicSecretCredentials {
  std::string AccessKeyID, SecretAccessKey, SecurityToken;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessKeyID", AccessKeyID, R"(json:"access_key_id")");
    f("SecretAccessKey", SecretAccessKey, R"(json:"secret_access_key")");
    f("SecurityToken", SecurityToken, R"(json:"security_token")");
  }
};
struct GCPServiceAccountKeyCredentials {
  std::string Type, ProjectID, PrivateKeyID, PrivateKey, ClientEmail, AuthURI, TokenURI, AuthProviderX509CertURL,
      ClientX509CertURL, ID;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Type", Type, R"(json:"type")");
    f("ProjectID", ProjectID, R"(json:"project_id")");
    f("PrivateKeyID", PrivateKeyID, R"(json:"private_key_id")");
    f("PrivateKey", PrivateKey, R"(json:"private_key")");
    f("ClientEmail", ClientEmail, R"(json:"client_email")");
    f("AuthURI", AuthURI, R"(json:"auth_uri")");
    f("TokenURI", TokenURI, R"(json:"token_uri")");
    f("AuthProviderX509CertURL", AuthProviderX509CertURL, R"(json:"auth_provider_x509_cert_url")");
    f("ClientX509CertURL", ClientX509CertURL, R"(json:"client_x509_cert_url")");
    f("ID", ID, R"(json:"id")");
  }
};
struct GCPEncodedServiceAccountKeyCredentials {
  std::string EncodedKey, TTLInMinutes, ID;
  void Reflect(reflect::DeferredFields auto& f) {
    f("EncodedKey", EncodedKey, R"(json:"encoded_key")");
    f("TTLInMinutes", TTLInMinutes, R"(json:"ttl_in_minutes,omitempty")");
    f("ID", ID, R"(json:"id")");
  }
};
struct GCPTokenCredentials {
  std::string Token, ExpireTime, TTLInMinutes, ID;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Token", Token, R"(json:"token")");
    f("ExpireTime", ExpireTime, R"(json:"expire_time")");
    f("TTLInMinutes", TTLInMinutes, R"(json:"ttl_in_minutes,omitempty")");
    f("ID", ID, R"(json:"id")");
  }
};
struct GithubTokenCredentials {
  std::string Token, TTLInMinutes, ID;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Token", Token, R"(json:"token")");
    f("TTLInMinutes", TTLInMinutes, R"(json:"ttl_in_minutes")");
    f("ID", ID, R"(json:"id")");
  }
};

}  // namespace morvelin::gateway::requests::common_util

// The type descriptions of these records are compiled once, in target_lookup.cpp;
// every other unit calls them.
#define MORVELIN_GATEWAY_REQUESTS_TARGET_LOOKUP_RECORDS(X)                            \
  X(morvelin::gateway::requests::common_util::Credentials)                            \
  X(morvelin::gateway::requests::common_util::AWSDynamicSecretCredentials)            \
  X(morvelin::gateway::requests::common_util::GCPServiceAccountKeyCredentials)        \
  X(morvelin::gateway::requests::common_util::GCPEncodedServiceAccountKeyCredentials) \
  X(morvelin::gateway::requests::common_util::GCPTokenCredentials)                    \
  X(morvelin::gateway::requests::common_util::GithubTokenCredentials)
MORVELIN_GATEWAY_REQUESTS_TARGET_LOOKUP_RECORDS(MORVELIN_REFLECT_EXTERN)
