// AWS IAM identity proofs: a signed STS GetCallerIdentity request, not sent,
// packed as JSON by the caller. The verifier checks its form and signature
// scope, replays it to STS, splits the returned ARN and tests the parts
// against the auth method's bounds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "infra/http_ex/http_client.h"
#include "infra/types/identity_proofs.h"

namespace morvelin::authentication::aws_iam_auth {

struct GetCallerIdentityResult {
  std::string Arn;
  std::string UserId;
  std::string Account;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Arn", Arn);
    f("UserId", UserId);
    f("Account", Account);
  }
};

// Verifies the proof (a caller identity seen in the last 600 seconds is
// reused while the proof still passes every form check) and the bounds.
Result<types::AWSIAMResourceParams> Authenticate(std::string_view proof, const types::AWSIAMAccessRules& bounds);

// The identity's seven parts, empty ones included, after Authenticate with
// no bounds.
Result<AnyMap> GetAwsIamSubClaims(std::string_view proof);

// Some value equals some pattern ignoring case, or matches it as an ARN
// pattern ("*" any run, "?" one character).
bool StrListContainsARNRegex(const std::vector<std::string>& patterns, const std::vector<std::string>& values);

// Internals, for the tests.
Result<void> parseToken(std::string_view proof, std::string_view stsEndpoint);
Result<void> validateStsURL(std::string_view host);
Result<void> parseArn(const GetCallerIdentityResult& r, types::AWSIAMResourceParams& id);
Result<void> validateInputMeetsRuleBound(const types::AWSIAMAccessRules& b, const types::AWSIAMResourceParams& id);

// Tests: the STS client's options (trust, name pins) or the defaults, and an
// empty caller-identity cache.
void SetStsClientOptionsForTesting(std::optional<http_ex::ClientOptions> opts);
void ClearCacheForTesting();

}  // namespace morvelin::authentication::aws_iam_auth
