// Cloud identity proofs of token-based access: signed STS requests for AWS
// IAM and Alibaba Cloud, Azure AD tokens, GCP identity tokens, Huawei Cloud
// tokens and signed OCI group requests.
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/gofmt.h"
#include "core/json.h"
#include "core/urlx.h"
#include "platform/alicloud.h"
#include "platform/aws.h"
#include "platform/azure.h"
#include "platform/common.h"
#include "platform/endpoints.h"
#include "platform/gcp.h"
#include "platform/huawei.h"
#include "platform/oci.h"
#include "sdk/config/token_fetch.h"

namespace morvelin::sdk {
namespace {

std::function<int64_t()>& clockForTesting() {
  static std::function<int64_t()> now;
  return now;
}

// Gives seconds since the Unix epoch. Signing times and the expiry check both read it, so a test
// clock governs them together.
int64_t Now() {
  if (const auto& now = clockForTesting()) return now();
  return static_cast<int64_t>(std::time(nullptr));
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Only China regions are kept, since they form an AWS partition of their own. " CN-North-1 " gives
// "cn-north-1", while "eu-west-1" or an unset variable gives "us-east-1".
std::string resolveAwsIamStsRegion() {
  std::string r = Lower(platform::TrimSpace(platform::Getenv("AWS_DEFAULT_REGION")));
  if (r.size() > 2 && r.starts_with("cn-")) return r;
  return "us-east-1";
}

std::string resolveAliCloudStsRegion() {
  // The order is the precedence: the first name with a value that is not blank wins, and a blank
  // one counts as unset.
  for (const char* name : {"ALIBABA_CLOUD_REGION", "ALIBABA_CLOUD_REGION_ID", "ALICLOUD_REGION",
                           "ALICLOUD_REGION_ID", "ALIBABA_CLOUD_DEFAULT_REGION"}) {
    std::string v = platform::TrimSpace(platform::Getenv(name));
    if (!v.empty()) return v;
  }
  // No region is not an error; the empty string is handed on to the request builder.
  return "";
}

Result<AliCloudCredential> loadAliCloudCredential() {
  MORVELIN_TRY(c, platform::alicloud::LoadDefaultCredential());
  // The security token may be empty, as it is for long-lived keys, so only the other two are
  // required.
  if (c.AccessKeyId.empty() || c.AccessKeySecret.empty()) return Fail("AliCloud credentials not found");
  return AliCloudCredential{c.AccessKeyId, c.AccessKeySecret, c.SecurityToken};
}

// Packs a signed request into one JSON object of strings. Body, headers and URL are base64 and the
// method is plain text; the headers are turned into JSON first, so a reader has to undo two steps
// for them.
Result<std::string> EncodeSignedCloudRequest(const std::string& method, const std::string& url,
                                             const http_ex::Header& headers, const std::string& body) {
  MORVELIN_TRY(headerJson, json::Marshal(headers));
  std::map<std::string, std::string> proof{
      {"sts_request_body", urlx::Base64StdEncode(body)},
      {"sts_request_headers", urlx::Base64StdEncode(headerJson)},
      {"sts_request_method", method},
      {"sts_request_url", urlx::Base64StdEncode(url)},
  };
  return json::Marshal(proof);
}

TokenFetchFn GetDefAwsIamAccessTokenFetchFn() {
  // Region, credentials and time are read inside the lambda, so each fetch signs a new request
  // with what is current then, not with what held when the function was made.
  return []() -> Result<std::string> {
    const std::string region = resolveAwsIamStsRegion();
    MORVELIN_TRY(creds, platform::aws::LoadDefaultCredentials());
    MORVELIN_TRY(req, platform::aws::GetCallerIdentityRequest(creds, region, Now()));
    // The signed request is not sent here; its encoded form is itself the access token.
    return EncodeSignedCloudRequest(req.method, req.url, req.headers, req.body);
  };
}

TokenFetchFn GetDefAliCloudAccessTokenFetchFn() {
  return []() -> Result<std::string> {
    const std::string region = resolveAliCloudStsRegion();
    MORVELIN_TRY(cred, loadAliCloudCredential());
    // The nonce and the time are taken anew for each fetch, so no two proofs share a signature by
    // reuse of an old request.
    auto req = platform::alicloud::GetCallerIdentityRequest(
        {cred.AccessKeyId, cred.AccessKeySecret, cred.SecurityToken}, region, platform::alicloud::kStsHost, Now(),
        platform::alicloud::NewNonce());
    if (!req) return Fail(Wrapf(req.error(), "failed to capture AliCloud GetCallerIdentity request: {}"));
    return EncodeSignedCloudRequest(req->method, req->url, req->headers, "");
  };
}

// ---- Azure AD -------------------------------------------------------------------

Result<std::string> getAzureARMResourceForCloud(std::string_view cloud) {
  std::string name = platform::TrimSpace(cloud);
  if (name.empty()) name = "AzureCloud";
  if (name == "AzureCloud") return std::string("https://management.azure.com/");
  if (name == "AzureChinaCloud") return std::string("https://management.chinacloudapi.cn/");
  if (name == "AzureUSGovernment") return std::string("https://management.usgovcloudapi.net/");
  return Fail("unsupported azure cloud value: {}", cloud);
}

Result<std::pair<std::string, std::string>> getAzureARMResourceAndScope(std::string_view cloud) {
  // A value in AZURE_CLOUD beats the argument, even when the caller named a cloud.
  std::string env = platform::TrimSpace(platform::Getenv("AZURE_CLOUD"));
  MORVELIN_TRY(endpoint, getAzureARMResourceForCloud(env.empty() ? cloud : std::string_view(env)));
  std::string scope = endpoint + (endpoint.ends_with("/") ? ".default" : "/.default");
  return std::make_pair(endpoint, scope);
}

namespace {

// Guards the replaceable sleep function, which a test may set while a fetch runs on another
// thread.
std::mutex gSleepMu;
std::function<void(int)>& retrySleep() {
  static std::function<void(int)> f;
  return f;
}

// The function is copied under the lock and called after it is let go, so a long sleep does not
// block the setter. Without a replacement the wait grows with the attempt: one second after the
// first, two after the second.
void sleepBeforeRetry(int attempt) {
  std::function<void(int)> f;
  {
    std::lock_guard lock(gSleepMu);
    f = retrySleep();
  }
  if (f)
    f(attempt);
  else
    std::this_thread::sleep_for(std::chrono::seconds(attempt));
}

}  // namespace

void SetCloudIdentityClockForTesting(std::function<int64_t()> now) { clockForTesting() = std::move(now); }

void SetAzureRetrySleepForTesting(std::function<void(int)> sleep) {
  std::lock_guard lock(gSleepMu);
  retrySleep() = std::move(sleep);
}

TokenFetchFn GetAzureADAccessTokenFetchFn(std::string apiVersion, std::string resource, std::string objectID) {
  // The strings are moved into the lambda because it runs after this call has returned.
  return [apiVersion = std::move(apiVersion), resource = std::move(resource),
          objectID = std::move(objectID)]() -> Result<std::string> {
    urlx::Values q{{"api-version", {apiVersion}}};
    // Empty values are left out of the query altogether, not sent as empty parameters.
    if (!resource.empty()) q["resource"] = {resource};
    if (!objectID.empty()) q["object_id"] = {objectID};
    http_ex::HttpRequest req;
    req.url = platform::GetEndpoints().azureImds + "/metadata/identity/oauth2/token?" + urlx::Encode(q);
    // The metadata service refuses requests without the Metadata header.
    req.headers = {{"Metadata", "true"}, {"User-Agent", "MORVELIN"}};
    std::string last;
    for (int attempt = 1; attempt <= 5; attempt++) {
      auto resp = platform::Send(req);
      // A failed transfer ends the fetch at once; only certain status codes lead to another
      // attempt.
      if (!resp)
        return Fail(Wrapf(resp.error(), "failed to fetch azure-ad identity metadata. Error: {}"));
      if (resp->bodyError)
        return Fail(Wrapf(*resp->bodyError, "failed to read azure-ad identity metadata response. Error: {}"));
      if (resp->status == 200) {
        // Catches text that is not JSON and also JSON of the wrong shape, since value() throws
        // when the document is not an object.
        try {
          auto j = nlohmann::json::parse(resp->body);
          return j.value("access_token", "");
        } catch (const std::exception& e) {
          return Fail("failed to unmarshal azure-ad identity metadata response. Error: {} {}", e.what(),
                      resp->body);
        }
      }
      last = fmt::format("failed to read azure-ad identity metadata response. Error: invalid status code - {} body: {}",
                         resp->status, resp->body);
      // Worth another try are 404, 429 and everything from 500 up: a 400 ends the fetch on the
      // first attempt, a 503 is tried five times. The message of the latest failure is kept for
      // the return after the loop.
      if (resp->status != 404 && resp->status != 429 && resp->status < 500) return Fail(Error(last));
      sleepBeforeRetry(attempt);
    }
    return Fail(Error(last));
  };
}

Result<std::string> loginAzureAd(std::string_view azureCloud) {
  // Both forms are needed: the environment's identity asks by scope, the instance's managed
  // identity by resource.
  MORVELIN_TRY(rs, getAzureARMResourceAndScope(azureCloud));
  // The chain: a service principal or workload identity named by the
  // environment, else the instance's managed identity.
  auto env = platform::azure::EnvironmentCredentialFromEnv();
  auto token = env ? platform::azure::EnvironmentToken(*env, rs.second)
                   : GetAzureADAccessTokenFetchFn("2018-02-01", rs.first, "")();
  if (!token) return Fail(Wrapf(token.error(), "failed to get Azure token, Error: {}"));
  return token;
}

TokenFetchFn GetDefAzureADAccessTokenFetchFn(std::string objectID, std::string azureCloud) {
  // Without an object id the whole chain is tried, and the cloud is worked out again on each
  // fetch. With one, only the managed identity is asked, and the cloud is settled when the
  // function is made.
  if (objectID.empty()) {
    return [azureCloud = std::move(azureCloud)]() { return loginAzureAd(azureCloud); };
  }
  auto rs = getAzureARMResourceAndScope(azureCloud);
  if (!rs) {
    Error err = rs.error();
    // This function has no way to return an error itself, so the error is kept and given by each
    // fetch.
    return [err]() -> Result<std::string> { return Fail(err); };
  }
  return GetAzureADAccessTokenFetchFn("2018-02-01", rs->first, std::move(objectID));
}

// ---- GCP ----------------------------------------------------------------------

namespace {

Result<std::string> gcpIDToken(const platform::gcp::Credentials& creds, std::string_view audience) {
  MORVELIN_TRY(token, platform::gcp::IDToken(creds, audience, Now()));
  // Valid means present and not about to expire (a token without "exp"
  // does not expire).
  const int64_t exp = platform::gcp::JwtExpiry(token);
  // A token must have at least ten seconds left: with an expiry of 1000 it passes at 990 and fails
  // at 991.
  if (token.empty() || (exp != 0 && exp - 10 < Now())) return Fail("signed JWT is invalid");
  return token;
}

}  // namespace

// Uses the audience as given, even an empty one; the default audience is filled in only by the
// function below.
Result<std::string> gcpAccessTokenFetchFn(std::string_view audience) {
  MORVELIN_TRY(creds, platform::gcp::FindDefaultCredentials());
  return gcpIDToken(creds, audience);
}

TokenFetchFn GetDefGCPAccessTokenFetchFn(std::string audience) {
  if (audience.empty()) audience = std::string(kDefaultGCPAudience);
  return [audience = std::move(audience)]() -> Result<std::string> {
    MORVELIN_TRY(creds, platform::gcp::FindDefaultCredentials());
    // The lookup can succeed without finding anything, which an empty type shows.
    if (creds.type.empty()) return Fail("could not find any default GCP credentials");
    return gcpIDToken(creds, audience);
  };
}

// ---- Huawei Cloud -------------------------------------------------------------

TokenFetchFn GetDefHuaweiAccessTokenFetchFn(std::string token) {
  // A given token is returned by every fetch as it is, and the environment is not read.
  if (!token.empty()) return [token = std::move(token)]() -> Result<std::string> { return token; };
  return []() -> Result<std::string> {
    // The settings are read on each fetch, so a missing one is reported by the fetch and not when
    // the function is made.
    MORVELIN_TRY(auth, platform::huawei::KeystoneAuthFromEnv());
    return platform::huawei::KeystoneToken(auth);
  };
}

// ---- OCI ----------------------------------------------------------------------

TokenFetchFn GetDefOCIAccessTokenFetchFn(std::string authType, std::vector<std::string> groupOCIDs) {
  return [authType = std::move(authType), groupOCIDs = std::move(groupOCIDs)]() {
    return platform::oci::GetCloudId(authType, groupOCIDs);
  };
}

}  // namespace morvelin::sdk
