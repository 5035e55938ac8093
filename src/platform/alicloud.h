// Alibaba Cloud: the default credential chain (environment, credentials
// file, ECS RAM role), the RPC request signature (HMAC-SHA1, version 1.0)
// and the signed STS GetCallerIdentity request that proves the caller's RAM
// identity. The request is built and handed over, never sent from here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::platform::alicloud {

// What the chain yields; any member may be empty.
struct Credential {
  std::string AccessKeyId;
  std::string AccessKeySecret;
  std::string SecurityToken;
};

// ALIBABA_CLOUD_ACCESS_KEY_ID/ALIBABA_CLOUD_ACCESS_KEY_SECRET
// (ALIBABA_CLOUD_SECURITY_TOKEN); then the profile ALIBABA_CLOUD_PROFILE
// ("default") of ALIBABA_CLOUD_CREDENTIALS_FILE (~/.alibabacloud/credentials);
// then the RAM role that ALIBABA_CLOUD_ECS_METADATA names, from the ECS
// metadata service. "no credential found" when none applies.
Result<Credential> LoadDefaultCredential();

// RFC 3986 escaping (space %20, '*' %2A, '~' kept).
std::string PercentEncode(std::string_view s);
// Base64 HMAC-SHA1 over "<method>&%2F&<escaped canonical query>" with the
// key "<secret>&".
std::string RpcSignature(std::string_view method, const std::map<std::string, std::string>& params,
                         std::string_view secret);

struct Request {
  std::string method;
  std::string url;
  http_ex::Header headers;
  std::string body;
};

// The default STS host.
inline constexpr std::string_view kStsHost = "sts.aliyuncs.com";

// The signed POST "https://<host>/?<params>&Signature=..." with an empty body.
Result<Request> GetCallerIdentityRequest(const Credential& cred, std::string_view region, std::string_view host,
                                         int64_t unixTime, std::string_view nonce);
// A random version-4 UUID for SignatureNonce.
std::string NewNonce();

}  // namespace morvelin::platform::alicloud
