// Alibaba Cloud identity proofs: a signed STS GetCallerIdentity request, not
// sent, in the same JSON form as the AWS proofs. The verifier checks its
// form, replays it to Alibaba Cloud STS, splits the RAM ARN and tests the
// parts against the auth method's bounds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/any.h"
#include "core/error.h"
#include "infra/http_ex/http_client.h"
#include "infra/types/identity_proofs.h"

namespace morvelin::authentication::alicloud_auth {

struct GetCallerIdentityResult {
  std::string AccountId;
  std::string UserId;
  std::string Arn;
  std::string RoleId;
  std::string IdentityType;
  std::string PrincipalId;
  std::string RequestId;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccountId", AccountId);
    f("UserId", UserId);
    f("Arn", Arn);
    f("RoleId", RoleId);
    f("IdentityType", IdentityType);
    f("PrincipalId", PrincipalId);
    f("RequestId", RequestId);
  }
};

// `bounds` may be absent: then nothing is bounded.
Result<types::AliCloudResourceParams> Authenticate(std::string_view proof, const types::AliCloudAccessRules* bounds);
Result<AnyMap> GetAliCloudSubClaims(std::string_view proof);

// Nothing for an Alibaba Cloud STS host, else "invalid sts host".
Result<void> ValidateStsHost(std::string_view host);
// "https://sts.aliyuncs.com".
std::string DefaultStsEndpoint();

// Internals, for the tests.
Result<void> parseToken(std::string_view proof, std::string_view stsEndpoint);
Result<void> parseArn(const GetCallerIdentityResult* r, types::AliCloudResourceParams* id);

void SetStsClientOptionsForTesting(std::optional<http_ex::ClientOptions> opts);
void ClearCacheForTesting();

}  // namespace morvelin::authentication::alicloud_auth
