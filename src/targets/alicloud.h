// The Alibaba Cloud target connector: the record's credential and API
// configuration, the STS host of its region, and the caller-identity check
// that refuses the root account's keys. Alibaba Cloud's error texts are never
// shown: only their code and request id.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "infra/types/target_details_clouds.h"
#include "platform/alicloud.h"

namespace morvelin::targets {

struct AliCloudCallerIdentity {
  std::string AccountID, IdentityType, Arn, UserID;
};

// A credential as the client library builds it; nothing is fetched here.
struct AliCloudCredential {
  std::string Kind;  // "access_key", "sts", "default", "ram_role_arn"
  platform::alicloud::Credential Static;
  std::string RoleArn, ExternalId, RoleSessionName, StsEndpoint;
};

struct AliCloudOpenAPIConfig {
  AliCloudCredential Credential;
  std::string Protocol = "https";
  int ConnectTimeoutMs = 5000;
  int ReadTimeoutMs = 10000;
  std::string Endpoint;
};

// An Alibaba Cloud API error: code and request id, both optional.
struct AliCloudApiError {
  std::optional<std::string> Code, RequestId;
};

// "sts.aliyuncs.com" without a region, else "sts.<region>.aliyuncs.com".
std::string AliCloudStsEndpoint(const types::AliCloudTargetDetails& d);
Result<AliCloudCredential> aliCloudCredential(const types::AliCloudTargetDetails& d);
Result<AliCloudOpenAPIConfig> MakeAliCloudOpenAPIConfig(const types::AliCloudTargetDetails* d);
// The code and request id of an error in the chain; none for an empty code or "<nil>".
std::optional<std::pair<std::string, std::string>> AliCloudErrorInfo(const Error& err);
// "<prefix>: <code> (RequestId: <id>)", "<prefix>: <code>", or the fallback.
Error aliCloudRedactedError(std::string_view prefix, std::string_view fallback, const Error& err);
Result<AliCloudCallerIdentity> AliCloudGetCallerIdentity(const types::AliCloudTargetDetails& d);
// The identity-type lookup of the live check (replaceable as a whole).
extern std::function<Result<std::string>(const types::AliCloudTargetDetails&)> aliCloudCallerIdentityType;
// The record's check; with static keys one STS call, refusing the root account.
Result<void> aliCloudValidateTarget(types::AliCloudTargetDetails& d);

}  // namespace morvelin::targets
