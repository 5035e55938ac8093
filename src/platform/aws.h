// AWS: Signature Version 4 (from infra/aws_sigv4), the default credential chain (environment,
// shared credentials file, instance metadata service) and the signed STS
// GetCallerIdentity request that proves the caller's IAM identity. The
// request is built and handed over, never sent from here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "infra/aws_sigv4/aws_sigv4.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::platform::aws {

// The signer moved to infra/aws_sigv4; these names stay for the callers of
// this layer.
using aws_sigv4::Credentials;
using aws_sigv4::PresignV4;
using aws_sigv4::Request;
using aws_sigv4::SignV4;
using aws_sigv4::ToHttpRequest;

// The credential chain: AWS_ACCESS_KEY_ID/AWS_SECRET_ACCESS_KEY
// (AWS_SESSION_TOKEN), then the profile AWS_PROFILE ("default") of the file
// AWS_SHARED_CREDENTIALS_FILE (~/.aws/credentials), then the role of the
// instance metadata service (IMDSv2, unless AWS_EC2_METADATA_DISABLED=true).
Result<Credentials> LoadDefaultCredentials();

// A pair and when it ends (Unix seconds; 0: it does not end, as the pairs of
// the environment and of the shared file).
struct ExpiringCredentials {
  Credentials creds;
  int64_t expiration = 0;
};

// The place of the chain that gave a pair; asked again, it reads that place
// again (the instance role's pair is fetched anew).
using CredentialsSource = std::function<Result<ExpiringCredentials>()>;

// The pair of the environment, else of the shared credentials file.
Result<Credentials> LoadStaticDefaultCredentials();
// The instance role's pair from the instance metadata service.
Result<ExpiringCredentials> LoadInstanceRoleCredentials();

// The chain of LoadDefaultCredentials: the first pair found and its source.
Result<std::pair<CredentialsSource, ExpiringCredentials>> ResolveDefaultCredentials();

// "https://sts.<region>.amazonaws.com/" (".amazonaws.com.cn" in China).
std::string StsURL(std::string_view region);

// Credentials of an assumed role and when they end.
using AssumedRole = ExpiringCredentials;

// The signed STS AssumeRole POST for `roleArn` with the session name and,
// when not empty, the external id that the role's trust policy asks for
// (parameter "ExternalId"); sent to `stsURL` (empty: StsURL(region)).
Result<Request> AssumeRoleRequest(const Credentials& base, std::string_view region, std::string_view roleArn,
                                  std::string_view sessionName, std::string_view externalId,
                                  std::string_view stsURL, int64_t unixTime);
// The credentials of an AssumeRole reply; any other status is an error
// naming the reply's code and message.
Result<AssumedRole> ReadAssumeRoleReply(const http_ex::HttpResponse& resp);

// AssumeRoleRequest signed now, sent with a 10-second time-out, its reply read.
Result<AssumedRole> AssumeRole(const Credentials& base, std::string_view region, std::string_view roleArn,
                               std::string_view sessionName, std::string_view stsURL = {},
                               std::string_view externalId = {});

// The parts of "arn:partition:service:region:account-id:resource" (the
// resource takes the rest, colons included).
struct Arn {
  std::string Partition, Service, Region, AccountID, Resource;
};
// "arn: invalid prefix" or "arn: not enough sections" when it is none.
Result<Arn> ParseArn(std::string_view arn);

// What an STS GetCallerIdentity reply names.
struct CallerIdentity {
  std::string Arn, UserId, Account;
};
Result<CallerIdentity> ReadGetCallerIdentityReply(std::string_view body);

// The signed POST of Action=GetCallerIdentity&Version=2011-06-15 to
// `stsURL` (empty: StsURL(region)).
Result<Request> GetCallerIdentityRequest(const Credentials& creds, std::string_view region, int64_t unixTime,
                                         std::string_view stsURL = {});

}  // namespace morvelin::platform::aws
