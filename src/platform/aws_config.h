// AWS client configurations of the gateway's connectors: the credential
// chain (static keys, the standard chain, web identity, the instance role),
// a customer role assumed with an external id, the credentials cache with its
// early-expiry window, the endpoint override of AWS_CUSTOM_ENDPOINT and the
// EKS bearer token.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/http_ex/http_client.h"
#include "infra/types/target_details_clouds.h"
#include "platform/aws.h"
#include "platform/aws_echo.h"

namespace morvelin::platform::aws {

// Credentials with where they came from and when they end.
struct AwsCredentials {
  std::string AccessKeyID, SecretAccessKey, SessionToken;
  // "StaticCredentials", "ServiceAccount", "AssumeRole", or the standard
  // chain's place ("Environment", "SharedFile", "InstanceRole").
  std::string Source;
  bool CanExpire = false;
  int64_t Expires = 0;  // Unix seconds; 0: none known
  Credentials Plain() const { return {AccessKeyID, SecretAccessKey, SessionToken}; }
};

// How the STS calls of the credential steps travel: to `url` (empty: the
// standard endpoint, AWS_ENDPOINT_URL_STS or AWS_ENDPOINT_URL when set, else
// StsURL(region)) through `send` (null: one exchange of 10 seconds at most
// that trusts the system's roots and the product's trusted certificates).
struct StsTransport {
  std::string url;
  std::function<Result<http_ex::HttpResponse>(http_ex::HttpRequest)> send;
};

// A cache of one provider's credentials, renewed `window` seconds before
// they end.
class CredentialsCache {
 public:
  using Provider = std::function<Result<AwsCredentials>()>;
  CredentialsCache(Provider p, int64_t windowSeconds = 10, std::function<int64_t()> now = {});
  Result<AwsCredentials> Retrieve();

 private:
  Provider provider_;
  int64_t window_;
  std::function<int64_t()> now_;
  std::optional<AwsCredentials> held_;
};

// The configuration the AWS service clients are built from. With
// AWS_CUSTOM_ENDPOINT set, every service's requests go to that URL (signed
// for the region) over TLS 1.3 at least.
struct Config {
  std::string Region;
  EchoProvider Credentials;
  std::string CustomEndpoint;  // "" when not in effect
  // The URL of a service's API.
  std::string EndpointFor(std::string_view service) const;
  http_ex::ClientOptions ClientOptions() const;
  // How the STS calls made with this configuration travel.
  StsTransport Sts() const;
  // Signs the request (its URL relative to the service's endpoint: "/",
  // "/clusters/x") for the service and sends it.
  Result<http_ex::HttpResponse> Send(std::string_view service, Request r) const;
};

// The chain: the keys themselves ("StaticCredentials", no network call);
// the environment and the shared credentials file; web identity; the
// instance role.
Result<AwsCredentials> AwsCreds(const std::string& accessKeyId, const std::string& secretAccessKey,
                                const std::string& sessionToken, const std::string& region,
                                const StsTransport& sts = {});
// AssumeRoleWithWebIdentity with AWS_ROLE_ARN and the token of
// AWS_WEB_IDENTITY_TOKEN_FILE ("ServiceAccount").
Result<AwsCredentials> ServiceAccountCreds(const std::string& region, const StsTransport& sts = {});
// The customer role assumed with the external id by the gateway's own
// identity; an empty role ARN is the gateway's own role ("AssumeRole").
Result<AwsCredentials> AWSCredsByExternalID(const std::string& externalId, const std::string& roleARN,
                                            const std::string& region, const StsTransport& sts = {});
// STS AssumeRole of `roleARN` signed with `base`, the session named after
// the time in nanoseconds ("AssumeRole"); a refusal carries its ApiError.
Result<AwsCredentials> AssumeRoleCreds(const Credentials& base, const std::string& region, const std::string& roleARN,
                                       const std::string& externalId, const StsTransport& sts = {});
// The IAM role of a caller ARN: an assumed role's role (its path dropped),
// a role as it is; "caller is an IAM user, not a role" for a user.
Result<std::string> resolveRoleARNFromARN(const std::string& callerArn);

Result<Config> awsCreateConfigFromCreds(const std::string& region, const AwsCredentials& creds);
// "failed to get creds: %v" when the chain fails.
Result<Config> AwsCreateConfig(const std::string& accessKeyId, const std::string& secretAccessKey,
                               const std::string& region, const std::string& sessionToken);
// "failed to get creds with external id. error: %v" when the role is not had.
Result<Config> AwsCreateConfigByByExternalID(const std::string& externalId, const std::string& roleARN,
                                             const std::string& region, const StsTransport& sts = {});

// The connection check of an AWS target: with the gateway's identity the
// external-id option's check alone; else the region ("missing AWS Region",
// "invalid AWS region %q"), then both keys.
Result<void> AWSValidateTarget(const types::AWSTargetDetails& d);
// The target's configuration for `region`, after AWSValidateTarget: the
// role of the external-id option when the gateway's identity has it
// enabled, else the record's keys (or, without keys, the chain).
Result<Config> awsCreateConfigFromTargetInner(const types::AWSTargetDetails& d, const std::string& region,
                                              const StsTransport& sts = {});

// STS GetWebIdentityToken signed with `creds`: a JWT naming the caller's
// identity for the audiences, signed with `signingAlgorithm` and valid for
// `durationSeconds`.
Result<std::string> GetWebIdentityToken(const Credentials& creds, const std::string& region,
                                        const std::vector<std::string>& audiences, const std::string& signingAlgorithm,
                                        int durationSeconds, const StsTransport& sts = {});
// The region the instance metadata service (IMDSv2) names, asked under
// `ctx`; "" when it answers with none. AWS_EC2_METADATA_DISABLED=true asks
// nothing and fails.
Result<std::string> ImdsRegion(const http_ex::CancelContext& ctx);

// The error of a failed AWS API call: its code and its service message.
struct ApiError {
  std::string Code, Message;
};
// "Failed to %s. Error: %v" with an API error's message only, else the
// error's own text.
Error AWSBuildError(std::string_view description, const Error& err);

// "k8s-aws-v1." and the URL-safe, unpadded base64 of a presigned STS
// GetCallerIdentity URL (X-Amz-Expires 60) that signs "x-k8s-aws-id".
Result<std::string> EKSToken(const Config& cfg, std::string_view clusterName, int64_t unixTime);

}  // namespace morvelin::platform::aws
