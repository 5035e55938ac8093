/*
 * Resolves the addresses of the cloud metadata and token services afresh on every call, from an
 * override, the environment or a built-in default. SetEndpoints stores the overrides under a
 * mutex; GetEndpoints copies them under the same mutex and then resolves member by member. A
 * change to either source therefore shows at the next call.
 */
#include "platform/endpoints.h"

#include <mutex>

#include "platform/common.h"

namespace morvelin::platform {
namespace {

std::mutex gMu;
// Callers hold gMu while they use the returned reference.
std::optional<Endpoints>& overrides() {
  static std::optional<Endpoints> e;
  return e;
}

std::string pick(const std::string& set, const char* env, const char* def) {
  std::string v = !set.empty() ? set : TrimSpace(Getenv(env));
  if (v.empty()) v = def;
  if (v.find("://") == std::string::npos) v = "http://" + v;
  while (v.size() > 1 && v.back() == '/') v.pop_back();
  return v;
}

}  // namespace

Endpoints GetEndpoints() {
  Endpoints set;
  {
    std::lock_guard lock(gMu);
    if (overrides()) set = *overrides();
  }
  Endpoints e;
  e.awsImds = pick(set.awsImds, "AWS_EC2_METADATA_SERVICE_ENDPOINT", "http://169.254.169.254");
  e.aliEcsMetadata = pick(set.aliEcsMetadata, "", "http://100.100.100.200");
  e.azureImds = pick(set.azureImds, "", "http://169.254.169.254");
  e.azureAuthority = pick(set.azureAuthority, "AZURE_AUTHORITY_HOST", "https://login.microsoftonline.com");
  e.gcpMetadata = pick(set.gcpMetadata, "GCE_METADATA_HOST", "http://metadata.google.internal");
  e.ociMetadata = pick(set.ociMetadata, "", "http://169.254.169.254");
  e.azureChinaAuthority = pick(set.azureChinaAuthority, "", "https://login.chinacloudapi.cn");
  e.azureUSGovAuthority = pick(set.azureUSGovAuthority, "", "https://login.microsoftonline.us");
  // Bypasses pick, which would turn an empty value into "http:" and lose its meaning.
  e.aliSts = set.aliSts;
  e.gcpOAuthToken = pick(set.gcpOAuthToken, "", "https://oauth2.googleapis.com/token");
  return e;
}

void SetEndpoints(std::optional<Endpoints> e) {
  std::lock_guard lock(gMu);
  overrides() = std::move(e);
}

}  // namespace morvelin::platform
