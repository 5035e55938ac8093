// The flag sets every rotated-secret kind is built from and the routines they
// share: the common rotator flags (RotatorSharedArgs, RotatorCommonArgs), the
// rotator-type and credentials-type vocabularies, the password policy, the
// rotation details with auto-rotation and rotation events, the merge of the
// item's stored settings on update, grace rotation, the same-password and
// custom-policy switches, the Alibaba Cloud access-key check, the value
// builders of the password and Snowflake rotators, and the target check.
//
// Checks run in PreRun (they normalise flag texts in place and keep what
// they parsed in private fields, which never travel to a gateway); builders
// run in Run. A relayed command runs its checks again on the gateway, with
// the relay flag set: nothing is asked at the console and no file is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/auto_rotation.h"
#include "client/commands/common/agentic_rules.h"
#include "client/commands/common/expiration_events.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/optional_values.h"
#include "client/param_blocks.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/password_policy.h"
#include "infra/types/rotated_secret_ops.h"
#include "infra/types/rotated_secrets.h"
#include "sdk/client.h"

namespace morvelin::commands {

inline constexpr std::string_view kRotatedSecretItemType = "ROTATED_SECRET";
inline constexpr std::string_view kUseUserCreds = "use-user-creds";
inline constexpr std::string_view kUseSelfCreds = "use-self-creds";
inline constexpr std::string_view kUseTargetCreds = "use-target-creds";

// The long rotator types.
inline constexpr std::string_view kTargetRotator = "target-rotator";
inline constexpr std::string_view kUserPassRotator = "user-pass-rotator";
inline constexpr std::string_view kKeyRotator = "key-rotator";
inline constexpr std::string_view kApiKeyRotator = "api-key-rotator";
inline constexpr std::string_view kCustomRotator = "custom-rotator";
inline constexpr std::string_view kAzureStorageAccountRotator = "azure-storage-account-rotator";

// ---- vocabularies --------------------------------------------------------------

// The shared vocabulary: a short or long word (letter case counts) to its
// long form; "missing rotator-type" or "invalid rotator-type %v".
Result<std::string> adjustRotatorType(std::string_view word);
// "target"/"target-rotator" and "access-key"/"api-key-rotator"; "invalid
// rotator-type %v, options: [target/access-key]".
Result<std::string> adjustAliCloudRotatorType(std::string_view word);

// ---- the shared flags ------------------------------------------------------------


struct RotatorSharedArgs {
  client::OptionalBool SkipDryRun;
  client::GatewayURL GatewayURL;
  std::string Key;
  std::string AutoRotate;
  std::string RotationInterval;
  int32_t RotationHour = 0;
  NextRotationEventsParams RotationEvents;
  std::string PasswordLength;
  client::MaxVersions MaxVersions;
  AgenticRulesParams AgenticRules;
  ItemCustomFieldsParams CustomFields;
  client::PasswordPolicyWithoutLength Policy;
  client::LockOnReadFlag LockOnRead;
  client::RotateOnUnlockFlag RotateOnUnlock;
  client::LockTTLFlag LockTTL;

  // Set by the checks, read by the builders; never relayed.
  std::optional<int64_t> passwordLength;
  std::optional<types::PasswordPolicyInfo> passwordPolicyInfo;

  void Reflect(reflect::Fields& f);

  // Password length, maximum versions, password policy, in this order.
  Result<void> validateRotatorSharedParams();
  // --password-length or any of the five policy flags was given.
  bool passwordFlagsGiven() const;
  // "password-length and password-policy flags are not supported for
  // alicloud rotated secrets".
  Result<void> rejectAliCloudPasswordPolicy() const;

  Result<AutoRotationDetails> extractAutoRotationDetails(std::string_view rotatorType) const;
  // The custom fields of the account's rotated secrets, then the rotation
  // settings.
  Result<types::SetRotatedSecretDetailsInfo> buildRotatedSecretDetailsInfo(sdk::Client* client,
                                                                           std::string_view rotatorType,
                                                                           std::string_view targetType,
                                                                           std::string_view credsType) const;
  // Update only: the stored rotation hour, maximum versions and password
  // policy fill what was not given.
  void fillRotatorCommonArgs(const std::optional<types::PasswordPolicyInfo>& stored,
                             const types::RotatedSecretDetailsInfo& details);
  // The policy to send: the one the checks built, else one holding just the
  // known length, else none.
  std::optional<types::PasswordPolicyInfo> policyToSend() const;
};

// Auto-rotation and its interval from the two texts (no interval is read
// without --auto-rotate); minutes for the custom rotator.
Result<AutoRotationDetails> exrtactAutoRotationDetails(std::string_view autoRotate, std::string_view interval,
                                                       std::string_view rotatorType);

// The policy of the five flags and the length text: none when nothing was
// given; length 16 and false switches by default.
Result<std::optional<types::PasswordPolicyInfo>> GeneratePasswordPolicyInfo(
    const client::PasswordPolicyWithoutLength& flags, std::string_view lengthText);

struct RotatorCommonArgs {
  RotatorSharedArgs Shared;
  std::string AuthenticationCredentials = std::string(kUseUserCreds);

  void Reflect(reflect::Fields& f);

  // "", "use-user-creds" and "use-self-creds" become "use-self-creds";
  // "use-target-creds" stays; then the shared checks.
  Result<void> adjustCreateRotatedSecretParams();
  // A given value (on the command line, or among a relayed command's
  // flags) must be one of the three and stays as given; the empty text
  // fails. One not given becomes "" and is not relayed, so that the item
  // keeps its stored type. Then the shared checks.
  Result<void> adjustUpdateRotatedSecretParams(bool given);
  // The credentials type; on update "" when not given.
  const std::string& credsType() const { return AuthenticationCredentials; }
};

// ---- per-rotator-type flag sets ------------------------------------------------------

struct PasswordRotatorParams {
  std::string RotatedUsername;
  std::string RotatedPassword;

  void Reflect(reflect::Fields& f);
  // The user is required; the password unless "use-target-creds": asked at
  // the console (without echo) outside relay context.
  Result<void> preparePasswordRotatorParams(std::string_view credsType, bool curl);
  // "user-pass-rotator" (or an empty type): user and password; "key-rotator"
  // and "target-rotator": an empty value; any other type: none.
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(
      std::string_view rotatorType, std::string_view credsType) const;
};

struct PasswordRotatorCreateParams {
  std::string RotatorType;
  PasswordRotatorParams Params;
  RotatorCommonArgs Common;

  void Reflect(reflect::Fields& f);
  // "target-rotator" or "user-pass-rotator" (its user and password).
  Result<void> prepareRotatorParams(bool curl);
};

struct SnowflakeRotatorParams {
  std::string RotatedUsername;
  std::string RotatedPassword;
  std::string PrivateKey;
  std::string PrivateKeyFileName;
  std::string RotationStatement;
  std::string rotatedPrivateKeyPem;  // the key text found; never relayed

  void Reflect(reflect::Fields& f);
  // "target-rotator", "user-pass-rotator" or "key-rotator"; the key comes
  // from --private-key, else (outside relay context) the named file, else a
  // key an earlier pass found.
  Result<void> prepareRotatorParamsByType(std::string_view rotatorType, std::string_view credsType,
                                          bool curl);
  // Outside relay context: the key of --private-key or the named file, kept
  // for the build (the update, whose rotator type is known only later).
  Result<void> readPrivateKey(bool curl);
  // The check again without prompts or file reads, then the value.
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(std::string_view rotatorType,
                                                                                std::string_view credsType);
};

struct SnowflakeRotatorCreateParams {
  std::string RotatorType;
  SnowflakeRotatorParams Params;
  RotatorCommonArgs Common;

  void Reflect(reflect::Fields& f);
  // The Snowflake check with the adjusted type.
  Result<void> prepareRotatorParams(bool curl) {
    return Params.prepareRotatorParamsByType(RotatorType, Common.credsType(), curl);
  }
};

// The AWS access key of the api-key rotator.
struct ApiKeyRotatorParams {
  std::string ApiId;
  std::string ApiKey;

  void Reflect(reflect::Fields& f);
  // "target-rotator" and "key-rotator": an empty value; "api-key-rotator":
  // the key id and secret (an empty value when neither is given); any
  // other type: none.
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(
      std::string_view rotatorType, std::string_view credsType) const;
};

// The storage-account rule of the older flat commands: the target's
// credentials and a key name of key1, key2, kerb1 or kerb2.
Result<void> validateAzureStorageAccountRotatedSecretBC(std::string_view credsType, std::string_view keyName);

struct AzureRotatorParams {
  std::string ApplicationId;
  std::string ApiId;
  std::string ApiKey;
  std::string StorageKeyName;
  std::string Username;
  std::string Password;
  std::string ProvideAccountDetails = "false";
  std::string ResourceGroupName;
  std::string ResourceName;
  bool DisableConcurrentConnections = false;
  bool provideAccountDetails = false;  // the parsed --explicitly-set-sa

  void Reflect(reflect::Fields& f);
  // The API id unless the target's credentials and an application id are
  // used; the API key unless the target's credentials are used.
  Result<void> prepareAzureApiKeyRotatorParams(std::string_view credsType) const;
  // The target's credentials, a key name of key1, key2, kerb1 or kerb2, and
  // the resource group and name exactly when --explicitly-set-sa is true.
  Result<void> validateAzureStorageAccountRotatedSecret(std::string_view credsType);
  // api-key: the API check; azure-storage-account: the storage-account
  // check; target and user-pass: nothing here.
  Result<void> prepareRotatorParamsByType(std::string_view rotatorType, std::string_view credsType);
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(
      std::string_view rotatorType, std::string_view credsType) const;
};

// ---- grace rotation, same password, custom policy ---------------------------------------

struct GraceRotation {
  bool enabled = false;
  int32_t intervalDays = 0;
};
// Empty: off. Otherwise a boolean word, and a whole number of days when the
// interval is not empty.
Result<GraceRotation> prepareGraceRotation(std::string_view graceRotation, std::string_view interval);
// Trimmed and lower-cased; empty gives "after" with grace rotation on and
// none with it off; "after" or "before" need grace rotation on.
Result<types::GraceRotationTiming> prepareGraceRotationTiming(std::string_view timing, bool graceRotation);

struct GraceRotationParams {
  std::string GraceRotation;
  std::string GraceRotationTiming;
  std::string GraceRotationInterval;
  int32_t GraceRotationHour = 0;

  bool graceRotationBool = false;
  types::GraceRotationTiming graceRotationTiming;
  int32_t graceRotationInterval = 0;

  void Reflect(reflect::Fields& f);
  Result<void> prepareGraceRotationParams();
};

// The kinds with grace rotation: their rotator flags and the grace set.
template <class Params>
struct GraceRotatorParams {
  Params Rotator;
  GraceRotationParams Grace;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("Rotator", Rotator);
    f.Embed("GraceRotationParams", Grace);
  }
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(
      std::string_view rotatorType, std::string_view credsType) const {
    return Rotator.initRotatedSecretValueByType(rotatorType, credsType);
  }
  // The update hooks of the rotator flags, when it has them.
  Result<void> prepareUpdateParams(bool curl)
    requires requires(Params p, bool c) { p.prepareUpdateParams(c); }
  {
    return Rotator.prepareUpdateParams(curl);
  }
  Result<void> checkStoredType(std::string_view storedType, std::string_view credsType)
    requires requires(Params p, std::string_view a) { p.checkStoredType(a, a); }
  {
    return Rotator.checkStoredType(storedType, credsType);
  }
};

struct ApiKeyRotatorCreateParams {
  std::string RotatorType;
  ApiKeyRotatorParams Params;
  RotatorCommonArgs Common;
  GraceRotationParams Grace;

  void Reflect(reflect::Fields& f);
  // "target-rotator" passes; "api-key-rotator" needs the key id and secret
  // unless the target's credentials are used; other types are refused.
  Result<void> prepareRotatorParams(bool curl);
};

struct SamePasswordOptions {
  std::string SamePassword;
  bool SamePasswordBoolean = false;

  void Reflect(reflect::Fields& f);
  // Empty becomes "false"; "invalid parameter value - same-password should
  // be true or false".
  Result<void> prepareSamePasswordParams();
};

// "" gives false; "enable-password-policy must be a valid boolean".
Result<bool> validateEnableCustomRotatedSecret(std::string_view text);

struct AliCloudRotatorParams {
  std::string AccessKeyId;
  std::string AccessKey;

  void Reflect(reflect::Fields& f);
  // The keys belong to the access-key rotator; which of them it needs
  // depends on the credentials type.
  Result<void> validateAliCloudRotatorParams(std::string_view rotatorType, std::string_view credsType) const;  // An update of an access-key secret repeats the current key id and
  // secret; another stored type takes neither.
  Result<void> validateAliCloudUpdateParams(std::string_view storedType) const;
  // "api-key-rotator": the key id and secret; any other type: an empty value.
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(
      std::string_view rotatorType, std::string_view credsType) const;
};

struct AliCloudRotatorCreateParams {
  std::string RotatorType;
  AliCloudRotatorParams Params;
  RotatorCommonArgs Common;
  GraceRotationParams Grace;

  void Reflect(reflect::Fields& f);
  // No password length or policy, then the access-key check.
  Result<void> prepareRotatorParams(bool curl);
};

// ---- the target check --------------------------------------------------------------------

// "failed to get target: %v" (the target's name; the service's error is not
// shown).
Result<std::string> getTargetType(const std::string& targetName, sdk::Client* client);
// "target name %s is not of type %s".
Result<void> validateTarget(const std::string& targetName, std::string_view kindType, sdk::Client* client);

}  // namespace morvelin::commands
