// A small AWS KMS client: JSON 1.1 requests signed with Signature Version 4,
// for the operations the key manager uses. A failure keeps the exception
// name of the reply ("NotFoundException", "AlreadyExistsException",
// "DependencyTimeoutException", ...) in its text and in its payload.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "infra/types/target_details_clouds.h"
#include "platform/aws.h"
#include "platform/aws_config.h"

namespace morvelin::kms::aws {

// The exception name and message of a failed call.
struct ApiError {
  std::string code;
  std::string message;
};
// The exception name of the first ApiError in the chain, "" when none.
std::string ErrorCode(const Error& err);

using Tags = std::vector<std::pair<std::string, std::string>>;

struct KeyMetadata {
  std::string KeyId, Arn;
};
struct ImportParameters {
  std::string PublicKey;  // DER SubjectPublicKeyInfo
  std::string ImportToken;
};
struct AliasEntry {
  std::string AliasName, TargetKeyId;
};
struct AliasPage {
  std::vector<AliasEntry> Aliases;
  std::optional<std::string> NextMarker;
};

class KmsClient {
 public:
  KmsClient(platform::aws::Credentials creds, std::string region)
      : creds_(std::move(creds)), region_(std::move(region)) {}
  const std::string& Region() const { return region_; }

  Result<KeyMetadata> CreateKey(const std::string& description, const Tags& tags, bool multiRegion);
  Result<ImportParameters> GetParametersForImport(const std::string& keyId);
  Result<void> ImportKeyMaterial(const std::string& keyId, const std::string& encrypted, const std::string& token);
  Result<void> ReplicateKey(const std::string& keyId, const std::string& replicaRegion,
                            const std::string& description, const Tags& tags);
  Result<void> CreateAlias(const std::string& alias, const std::string& keyId);
  Result<void> UpdateAlias(const std::string& alias, const std::string& keyId);
  Result<AliasPage> ListAliases(const std::optional<std::string>& marker);
  Result<KeyMetadata> DescribeKey(const std::string& keyId);
  Result<void> EnableKey(const std::string& keyId);
  Result<void> DisableKey(const std::string& keyId);
  Result<void> TagResource(const std::string& keyId, const Tags& tags);
  Result<void> UntagResource(const std::string& keyId, const std::vector<std::string>& keys);
  Result<void> UpdateKeyDescription(const std::string& keyId, const std::string& description);
  Result<void> DeleteImportedKeyMaterial(const std::string& keyId);
  Result<void> ScheduleKeyDeletion(const std::string& keyId, int pendingWindowInDays);
  Result<void> DeleteAlias(const std::string& alias);

 private:
  // One signed call; the reply's JSON text.
  Result<std::string> call(const std::string& operation, const std::string& body);
  // The call, made once more at once after a DependencyTimeoutException or
  // a KMSInternalException.
  Result<std::string> callRetried(const std::string& operation, const std::string& body);
  platform::aws::Credentials creds_;
  std::string region_;
};

using platform::aws::resolveRoleARNFromARN;

// Credentials of the customer role (`roleARN`; empty: the role of the
// gateway's own identity) assumed with the external id, the STS calls sent
// through the key stores' transport.
Result<platform::aws::Credentials> AWSCredsByExternalID(const std::string& externalId, const std::string& roleARN,
                                                       const std::string& region);

// The target's credentials for a region, after the target's checks.
Result<KmsClient> awsCreateConfigFromTargetInner(const types::AWSTargetDetails* details, const std::string& region);

}  // namespace morvelin::kms::aws
