#include "client/commands/rotated_secrets/rotator_params.h"

#include <array>
#include <cctype>
#include <limits>

#include "client/commands/common/util.h"
#include "client/common/prompts.h"
#include "core/strconv.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

std::string lowered(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The capital-letters flag counts as given when present, even empty.
bool capitalGiven(const client::PasswordPolicyWithoutLength& p) {
  return p.UseCapitalLettersV2.has_value() || !p.UseCapitalLetters.empty();
}

}  // namespace

// ---- vocabularies --------------------------------------------------------------

Result<std::string> adjustRotatorType(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kWords{{
      {"target", "target-rotator"},
      {"password", "user-pass-rotator"},
      {"key", "key-rotator"},
      {"api-key", "api-key-rotator"},
      {"ldap", "ldap-rotator"},
      {"custom", "custom-rotator"},
      {"token", "token-rotator"},
      {"hec-token", "hec-token-rotator"},
      {"service-account", "service-account-rotator"},
      {"azure-storage-account", "azure-storage-account-rotator"},
  }};
  if (word.empty()) return Fail("missing rotator-type");
  for (const auto& [shortWord, longWord] : kWords) {
    if (word == shortWord || word == longWord) return std::string(longWord);
  }
  return Fail("invalid rotator-type {}", word);
}

Result<std::string> adjustAliCloudRotatorType(std::string_view word) {
  if (word.empty()) return Fail("missing rotator-type");
  if (word == "target" || word == kTargetRotator) return std::string(kTargetRotator);
  if (word == "access-key" || word == kApiKeyRotator) return std::string(kApiKeyRotator);
  return Fail("invalid rotator-type {}, options: [target/access-key]", word);
}

// ---- the shared flags ------------------------------------------------------------

void RotatorSharedArgs::Reflect(reflect::Fields& f) {
  f("SkipDryRun", SkipDryRun,
    R"x(cli:"skip-dry-run" usage:"If set, the gateway skips its trial rotation [true/false]" json:"skip-dry-run")x");
  f.Embed("GatewayURL", GatewayURL);
  f("Key", Key,
    R"x(cli:"k,key" usage:"The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)" json:"key")x");
  f("AutoRotate", AutoRotate,
    R"x(cli:"auto-rotate" usage:"Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]" json:"auto-rotate")x");
  f("RotationInterval", RotationInterval,
    R"x(cli:"rotation-interval" usage:"The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes" json:"rotation-interval")x");
  f("RotationHour", RotationHour,
    R"x(cli:"rotation-hour" dft:"0" usage:"The Rotation hour" json:"rotation-hour")x");
  f.Embed("NextRotationEventsParams", RotationEvents);
  f("PasswordLength", PasswordLength,
    R"x(cli:"password-length" usage:"The length of the password to be generated" json:"password-length")x");
  f.Embed("MaxVersions", MaxVersions);
  f.Embed("AgenticRulesParams", AgenticRules);
  f.Embed("ItemCustomFieldsParams", CustomFields);
  f.Embed("PasswordPolicyWithoutLength", Policy);
  f.Embed("LockOnReadFlag", LockOnRead);
  f.Embed("RotateOnUnlockFlag", RotateOnUnlock);
  f.Embed("LockTTLFlag", LockTTL);
}

Result<std::optional<types::PasswordPolicyInfo>> GeneratePasswordPolicyInfo(
    const client::PasswordPolicyWithoutLength& flags, std::string_view lengthText) {
  MORVELIN_TRY(length, ValidatePasswordLength(lengthText));
  if (length && *length > client::kMaxPasswordPolicyLength) {
    return Fail("password length must be between {} and {}", client::kMinPasswordPolicyLength,
                client::kMaxPasswordPolicyLength);
  }
  client::PasswordPolicy policy;
  policy.PasswordLength = length ? static_cast<int>(*length) : 0;
  policy.withoutLength = flags;
  return policy.GetPasswordPolicy(false, 16);
}

Result<void> RotatorSharedArgs::validateRotatorSharedParams() {
  MORVELIN_TRY(length, ValidatePasswordLength(PasswordLength));
  passwordLength = length;
  MORVELIN_TRY_VOID(MaxVersions.ValidateMaxVersions());
  MORVELIN_TRY(policy, GeneratePasswordPolicyInfo(Policy, PasswordLength));
  passwordPolicyInfo = std::move(policy);
  return {};
}

bool RotatorSharedArgs::passwordFlagsGiven() const {
  return !PasswordLength.empty() || capitalGiven(Policy) || !Policy.UseLowerLetters.empty() ||
         !Policy.UseNumbers.empty() || !Policy.UseSpecialCharacters.empty();
}

Result<void> RotatorSharedArgs::rejectAliCloudPasswordPolicy() const {
  if (passwordFlagsGiven()) {
    return Fail("password-length and password-policy flags are not supported for alicloud rotated secrets");
  }
  return {};
}

Result<AutoRotationDetails> exrtactAutoRotationDetails(std::string_view autoRotate, std::string_view interval,
                                                       std::string_view rotatorType) {
  AutoRotationDetails out;
  if (autoRotate.empty()) return out;
  auto on = strconv::ParseBool(lowered(autoRotate));
  if (!on) return Fail("bad auto-rotate value '{}': must be true/false", autoRotate);
  out.autoRotate = *on;
  if (!interval.empty()) {
    auto n = strconv::ParseInt(interval, 10, 64);
    // An interval beyond 32 bits is refused rather than cut.
    if (!n || *n > std::numeric_limits<int32_t>::max() || *n < std::numeric_limits<int32_t>::min()) {
      return Fail("bad rotation-interval value '{}': must be int", interval);
    }
    out.rotationInterval = static_cast<int32_t>(*n);
  }
  out.rotationIntervalMin = rotatorType == kCustomRotator;
  return out;
}

Result<AutoRotationDetails> RotatorSharedArgs::extractAutoRotationDetails(
    std::string_view rotatorType) const {
  MORVELIN_TRY(out, exrtactAutoRotationDetails(AutoRotate, RotationInterval, rotatorType));
  if (AutoRotate.empty()) return out;
  auto events = RotationEvents.ParseRotationEvents();
  if (!events) return Fail(Wrapf(events.error(), "failed to parse rotation events. error: {}"));
  out.rotationEvents = std::move(*events);
  return out;
}

Result<types::SetRotatedSecretDetailsInfo> RotatorSharedArgs::buildRotatedSecretDetailsInfo(
    sdk::Client* client, std::string_view rotatorType, std::string_view targetType,
    std::string_view credsType) const {
  MORVELIN_TRY(fields, ValidateAndCollectItemCustomFieldsInput(client, std::string(kRotatedSecretItemType),
                                                               CustomFields.ItemCustomFields, {}));
  MORVELIN_TRY(rotation, extractAutoRotationDetails(rotatorType));
  types::SetRotatedSecretDetailsInfo d;
  d.SetRotationEvents = true;
  d.RotatorType = types::RotatorType(std::string(rotatorType));
  d.RotatorCredsType = types::RotatorCredsType(std::string(credsType));
  d.RotatorTargetType = std::string(targetType);
  d.AutoRotate = rotation.autoRotate;
  d.RotationInterval = rotation.rotationInterval;
  d.RotationIntervalMin = rotation.rotationIntervalMin;
  d.NextRotationEvents = std::move(rotation.rotationEvents);
  d.RotationHour = RotationHour;
  d.MaxVersions = MaxVersions.GetMaxVersionsVal();
  d.SkipDryRun = SkipDryRun.Ptr();
  d.ItemCustomFieldsDetails = std::move(fields);
  return d;
}

void RotatorSharedArgs::fillRotatorCommonArgs(const std::optional<types::PasswordPolicyInfo>& stored,
                                              const types::RotatedSecretDetailsInfo& details) {
  if (RotationHour == 0) RotationHour = details.RotationHour;
  if (MaxVersions.MaxVersions_.empty() && details.MaxVersions > 0)
    MaxVersions.SetMaxVersionsVal(details.MaxVersions);
  if (passwordFlagsGiven()) {
    if (!stored || !passwordPolicyInfo) return;
    auto& p = *passwordPolicyInfo;
    if (PasswordLength.empty()) p.PasswordLength = stored->PasswordLength;
    if (!capitalGiven(Policy)) p.UseCapitalLetters = stored->UseCapitalLetters;
    if (Policy.UseLowerLetters.empty()) p.UseLowerLetters = stored->UseLowerLetters;
    if (Policy.UseNumbers.empty()) p.UseNumbers = stored->UseNumbers;
    if (Policy.UseSpecialCharacters.empty()) p.UseSpecialCharacters = stored->UseSpecialCharacters;
    return;
  }
  if (!stored) return;
  if (!passwordLength) passwordLength = stored->PasswordLength;
  passwordPolicyInfo = stored;
}

std::optional<types::PasswordPolicyInfo> RotatorSharedArgs::policyToSend() const {
  if (passwordPolicyInfo) return passwordPolicyInfo;
  if (!passwordLength) return std::nullopt;
  types::PasswordPolicyInfo p;
  p.PasswordLength = passwordLength;
  return p;
}

void RotatorCommonArgs::Reflect(reflect::Fields& f) {
  f.Embed("RotatorSharedArgs", Shared);
  f("AuthenticationCredentials", AuthenticationCredentials,
    R"x(cli:"authentication-credentials" dft:"use-user-creds" usage:"The credentials to connect with use-user-creds/use-target-creds" json:"authentication-credentials")x");
}

Result<void> RotatorCommonArgs::adjustCreateRotatedSecretParams() {
  const std::string& given = AuthenticationCredentials;
  if (given.empty() || given == kUseUserCreds || given == kUseSelfCreds) {
    AuthenticationCredentials = std::string(kUseSelfCreds);
  } else if (given != kUseTargetCreds) {
    return Fail("invalid rotator-creds type {}", given);
  }
  return Shared.validateRotatorSharedParams();
}

Result<void> RotatorCommonArgs::adjustUpdateRotatedSecretParams(bool given) {
  const std::string& creds = AuthenticationCredentials;
  if (!given) {
    AuthenticationCredentials.clear();
  } else if (creds != kUseUserCreds && creds != kUseSelfCreds && creds != kUseTargetCreds) {
    return Fail("invalid rotator-creds type {}", creds);
  }
  return Shared.validateRotatorSharedParams();
}

// ---- per-rotator-type flag sets ------------------------------------------------------

void PasswordRotatorParams::Reflect(reflect::Fields& f) {
  f("RotatedUsername", RotatedUsername,
    R"x(cli:"rotated-username" usage:"username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)" json:"rotated-username")x");
  f("RotatedPassword", RotatedPassword,
    R"x(cli:"rotated-password" usage:"rotated-username password (relevant only for rotator-type=password)" json:"rotated-password")x");
}

Result<void> PasswordRotatorParams::preparePasswordRotatorParams(std::string_view credsType, bool curl) {
  if (RotatedUsername.empty()) return Fail("rotated-username is required.");
  if (!RotatedPassword.empty() || credsType == kUseTargetCreds) return {};
  if (curl) return Fail("rotated-password is required.");
  MORVELIN_TRY(answer, clicommon::PromptPassword("Password:"));
  RotatedPassword = std::move(answer);
  return {};
}

Result<std::optional<types::RotatedSecretValue>> PasswordRotatorParams::initRotatedSecretValueByType(
    std::string_view rotatorType, std::string_view credsType) const {
  using Value = std::optional<types::RotatedSecretValue>;
  if (rotatorType == kUserPassRotator || rotatorType.empty()) {
    if (RotatedUsername.empty()) return Fail("rotated-username is required.");
    if (RotatedPassword.empty() && credsType != kUseTargetCreds) return Fail("rotated-password is required.");
    types::RotatedSecretValue v;
    v.Username = RotatedUsername;
    v.Password = RotatedPassword;
    return Value(std::move(v));
  }
  if (rotatorType == kKeyRotator || rotatorType == kTargetRotator) return Value(types::RotatedSecretValue{});
  return Value();
}

void PasswordRotatorCreateParams::Reflect(reflect::Fields& f) {
  f("RotatorType", RotatorType,
    R"x(cli:"*rotator-type" usage:"The rotator type. options: [target/password]" json:"rotator-type")x");
  f.Embed("PasswordRotatorParams", Params);
  f.Embed("RotatorCommonArgs", Common);
}

Result<void> PasswordRotatorCreateParams::prepareRotatorParams(bool curl) {
  if (RotatorType == kTargetRotator) return {};
  if (RotatorType == kUserPassRotator) return Params.preparePasswordRotatorParams(Common.credsType(), curl);
  return Fail("invalid rotator-type {}", RotatorType);
}

void SnowflakeRotatorParams::Reflect(reflect::Fields& f) {
  f("RotatedUsername", RotatedUsername,
    R"x(cli:"rotated-username" usage:"username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password/key)" json:"rotated-username")x");
  f("RotatedPassword", RotatedPassword,
    R"x(cli:"rotated-password" usage:"rotated-username password (relevant only for rotator-type=password)" json:"rotated-password")x");
  f("PrivateKey", PrivateKey,
    R"x(cli:"private-key" usage:"The user's current RSA private key in base64 (relevant only for rotator-type=key)" json:"private-key")x");
  f("PrivateKeyFileName", PrivateKeyFileName,
    R"x(cli:"private-key-file-name" usage:"File holding the user's current RSA private key in PEM format (relevant only for rotator-type=key)" json:"private-key-file-name")x");
  f("RotationStatement", RotationStatement,
    R"x(cli:"rotation-statement" usage:"The rotation statement the gateway runs to rotate the user's credentials" json:"rotation-statement")x");
}

Result<void> SnowflakeRotatorParams::readPrivateKey(bool curl) {
  MORVELIN_TRY(pem, RetrievePrivateKeyInPemFormat(PrivateKey, PrivateKeyFileName, curl));
  if (!pem.empty()) rotatedPrivateKeyPem = std::move(pem);
  return {};
}

Result<void> SnowflakeRotatorParams::prepareRotatorParamsByType(std::string_view rotatorType,
                                                                std::string_view credsType, bool curl) {
  if (rotatorType == kTargetRotator) return {};
  if (rotatorType == kUserPassRotator) {
    PasswordRotatorParams p{RotatedUsername, RotatedPassword};
    MORVELIN_TRY_VOID(p.preparePasswordRotatorParams(credsType, curl));
    RotatedPassword = std::move(p.RotatedPassword);
    return {};
  }
  if (rotatorType == kKeyRotator) {
    if (RotatedUsername.empty()) return Fail("rotated-username is required.");
    MORVELIN_TRY_VOID(readPrivateKey(curl));
    if (rotatedPrivateKeyPem.empty() && credsType != kUseTargetCreds) return Fail("private-key is required.");
    return {};
  }
  return Fail("invalid rotator-type {}", rotatorType);
}

Result<std::optional<types::RotatedSecretValue>> SnowflakeRotatorParams::initRotatedSecretValueByType(
    std::string_view rotatorType, std::string_view credsType) {
  using Value = std::optional<types::RotatedSecretValue>;
  MORVELIN_TRY_VOID(prepareRotatorParamsByType(rotatorType, credsType, true));
  types::RotatedSecretValue v;
  if (rotatorType == kKeyRotator) {
    v.Username = RotatedUsername;
    v.PrivateKey = rotatedPrivateKeyPem;
  } else if (rotatorType == kUserPassRotator) {
    v.Username = RotatedUsername;
    v.Password = RotatedPassword;
  }
  return Value(std::move(v));
}

void SnowflakeRotatorCreateParams::Reflect(reflect::Fields& f) {
  f("RotatorType", RotatorType,
    R"x(cli:"*rotator-type" usage:"The rotator type. options: [target/password/key]" json:"rotator-type")x");
  f.Embed("SnowflakeRotatorParams", Params);
  f.Embed("RotatorCommonArgs", Common);
}

void AzureRotatorParams::Reflect(reflect::Fields& f) {
  f("ApplicationId", ApplicationId,
    R"x(cli:"app-id" usage:"Id of the azure app that hold the serect to be rotated (relevant only for rotator-type=api-key & authentication-credentials=use-target-creds)" json:"application-id")x");
  f("ApiId", ApiId,
    R"x(cli:"api-id" usage:"API ID to rotate (relevant only for rotator-type=api-key)" json:"api-id")x");
  f("ApiKey", ApiKey,
    R"x(cli:"api-key" usage:"API key to rotate (relevant only for rotator-type=api-key)" json:"api-key")x");
  f("StorageKeyName", StorageKeyName,
    R"x(cli:"storage-account-key-name" usage:"The name of the storage account key to rotate [key1/key2/kerb1/kerb2] (relevat to azure-storage-account)" json:"storage-account-key-name")x");
  f("Username", Username,
    R"x(cli:"username" usage:"The user principal name to rotate his password (relevant only for rotator-type=password)" json:"username")x");
  f("Password", Password,
    R"x(cli:"password" usage:"The user principal password (relevant only for rotator-type=password)" json:"password")x");
  f("ProvideAccountDetails", ProvideAccountDetails,
    R"x(cli:"explicitly-set-sa" dft:"false" usage:"If set, explicitly provide the storage account details [true/false]" json:"explicitly-set-sa")x");
  f("ResourceGroupName", ResourceGroupName,
    R"x(cli:"resource-group-name" usage:"The resource group name (only relevant when explicitly-set-sa=true)" json:"resource-group-name")x");
  f("ResourceName", ResourceName,
    R"x(cli:"resource-name" usage:"The name of the storage account (only relevant when explicitly-set-sa=true)" json:"resource-name")x");
  f("DisableConcurrentConnections", DisableConcurrentConnections,
    R"x(cli:"secure-access-disable-concurrent-connections" usage:"Enable this flag to prevent simultaneous use of the same secret" json:"secure-access-disable-concurrent-connections")x");
}

Result<void> AzureRotatorParams::prepareAzureApiKeyRotatorParams(std::string_view credsType) const {
  const bool target = credsType == kUseTargetCreds;
  if (ApiId.empty() && !(target && !ApplicationId.empty())) return Fail("api-id is required.");
  if (ApiKey.empty() && !target) return Fail("api-key is required.");
  return {};
}

Result<void> validateAzureStorageAccountRotatedSecretBC(std::string_view credsType, std::string_view keyName) {
  if (credsType != kUseTargetCreds)
    return Fail("azure storage account rotator can only be used with {}", kUseTargetCreds);
  if (keyName != "key1" && keyName != "key2" && keyName != "kerb1" && keyName != "kerb2") {
    return Fail("storage-account-key-name is required to be one of [key1/key2/kerb1/kerb2]");
  }
  return {};
}

Result<void> AzureRotatorParams::validateAzureStorageAccountRotatedSecret(std::string_view credsType) {
  MORVELIN_TRY_VOID(validateAzureStorageAccountRotatedSecretBC(credsType, StorageKeyName));
  provideAccountDetails = false;
  if (!ProvideAccountDetails.empty()) {
    auto b = strconv::ParseBool(ProvideAccountDetails);
    if (!b) return Fail("invalid parameter - 'explicitly-set-sa' should be true or false");
    provideAccountDetails = *b;
  }
  if (provideAccountDetails) {
    if (ResourceGroupName.empty())
      return Fail("resource-group-name is required when explicitly-set-sa is set");
    if (ResourceName.empty()) return Fail("resource-name is required when explicitly-set-sa is set");
  } else {
    if (!ResourceGroupName.empty())
      return Fail("resource-group-name can only be used when explicitly-set-sa is set");
    if (!ResourceName.empty()) return Fail("resource-name can only be used when explicitly-set-sa is set");
  }
  return {};
}

Result<void> AzureRotatorParams::prepareRotatorParamsByType(std::string_view rotatorType,
                                                            std::string_view credsType) {
  if (rotatorType == kApiKeyRotator) return prepareAzureApiKeyRotatorParams(credsType);
  if (rotatorType == kAzureStorageAccountRotator) return validateAzureStorageAccountRotatedSecret(credsType);
  return {};
}

Result<std::optional<types::RotatedSecretValue>> AzureRotatorParams::initRotatedSecretValueByType(
    std::string_view rotatorType, std::string_view credsType) const {
  using Value = std::optional<types::RotatedSecretValue>;
  types::RotatedSecretValue v;
  if (rotatorType == kTargetRotator) return Value(std::move(v));
  if (rotatorType == kApiKeyRotator) {
    v.Username = ApiId;
    v.Password = ApiKey;
    v.ApplicationId = ApplicationId;
    return Value(std::move(v));
  }
  if (rotatorType == kUserPassRotator) {
    if (Username.empty()) return Fail("missing required parameter for password rotator: username");
    if (credsType != kUseTargetCreds) {
      return Fail("authentication-credentials must be 'use-target-creds' when using password rotator type");
    }
    v.Username = Username;
    v.Password = Password;
    v.ApplicationId = ApplicationId;
    return Value(std::move(v));
  }
  if (rotatorType == kAzureStorageAccountRotator) {
    v.Username = StorageKeyName;
    if (provideAccountDetails) {
      v.AzureStorageAccountPayload = types::AzureStorageAccountPayload{true, ResourceGroupName, ResourceName};
    }
    return Value(std::move(v));
  }
  return Value();
}

// ---- grace rotation, same password, custom policy ---------------------------------------

Result<GraceRotation> prepareGraceRotation(std::string_view graceRotation, std::string_view interval) {
  if (graceRotation.empty()) return GraceRotation{};
  auto on = strconv::ParseBool(graceRotation);
  if (!on) return Fail("invalid parameter value - grace-rotation should be true or false");
  if (interval.empty()) return GraceRotation{*on, 0};
  auto n = strconv::ParseInt(interval, 10, 32);
  if (!n) return Fail("bad grace-rotation-interval value '{}': must be int", interval);
  return GraceRotation{*on, static_cast<int32_t>(*n)};
}

Result<types::GraceRotationTiming> prepareGraceRotationTiming(std::string_view timing, bool graceRotation) {
  const std::string t = lowered(utils::TrimSpace(timing));
  if (t.empty()) return types::GraceRotationTiming(graceRotation ? "after" : "");
  if (!graceRotation) return Fail("grace-rotation must be true when grace-rotation-timing is set");
  if (t != "after" && t != "before") return Fail("grace-rotation-timing must be either 'after' or 'before'");
  return types::GraceRotationTiming(t);
}

void ApiKeyRotatorParams::Reflect(reflect::Fields& f) {
  f("ApiId", ApiId, R"x(cli:"api-id" usage:"API ID to rotate (relevant only for rotator-type=api-key)" json:"api-id")x");
  f("ApiKey", ApiKey,
    R"x(cli:"api-key" usage:"API key to rotate (relevant only for rotator-type=api-key)" json:"api-key")x");
}

Result<std::optional<types::RotatedSecretValue>> ApiKeyRotatorParams::initRotatedSecretValueByType(
    std::string_view rotatorType, std::string_view) const {
  if (rotatorType == kTargetRotator || rotatorType == kKeyRotator) return types::RotatedSecretValue{};
  if (rotatorType != kApiKeyRotator) return std::optional<types::RotatedSecretValue>{};
  types::RotatedSecretValue v;
  v.Username = ApiId;
  v.Password = ApiKey;
  return v;
}

void ApiKeyRotatorCreateParams::Reflect(reflect::Fields& f) {
  f("RotatorType", RotatorType,
    R"x(cli:"*rotator-type" usage:"The rotator type. options: [target/api-key]" json:"rotator-type")x");
  f.Embed("ApiKeyRotatorParams", Params);
  f.Embed("RotatorCommonArgs", Common);
  f.Embed("GraceRotationParams", Grace);
}

Result<void> ApiKeyRotatorCreateParams::prepareRotatorParams(bool) {
  if (RotatorType == kTargetRotator) return {};
  if (RotatorType != kApiKeyRotator) return Fail("invalid rotator-type {}", RotatorType);
  if (Common.credsType() == kUseTargetCreds) return {};
  if (Params.ApiId.empty()) return Fail("api-id is required.");
  if (Params.ApiKey.empty()) return Fail("api-key is required.");
  return {};
}

void GraceRotationParams::Reflect(reflect::Fields& f) {
  f("GraceRotation", GraceRotation,
    R"x(cli:"grace-rotation" usage:"Create a new access key without deleting the old key from AWS for backup (relevant only for AWS) [true/false]" json:"grace-rotation")x");
  f("GraceRotationTiming", GraceRotationTiming,
    R"x(cli:"grace-rotation-timing" usage:"When to create the new version relativly to the rotation date [after/before]" json:"grace-rotation-timing")x");
  f("GraceRotationInterval", GraceRotationInterval,
    R"x(cli:"grace-rotation-interval" usage:"The number of days to wait before deleting the old key (must be bigger than rotation-interval)" json:"grace-rotation-interval")x");
  f("GraceRotationHour", GraceRotationHour,
    R"x(cli:"grace-rotation-hour" dft:"0" usage:"The Hour of the grace rotation in UTC" json:"grace-rotation-hour")x");
}

Result<void> GraceRotationParams::prepareGraceRotationParams() {
  graceRotationBool = false;
  graceRotationInterval = 0;
  MORVELIN_TRY(grace, prepareGraceRotation(GraceRotation, GraceRotationInterval));
  graceRotationBool = grace.enabled;
  graceRotationInterval = grace.intervalDays;
  MORVELIN_TRY(timing, prepareGraceRotationTiming(GraceRotationTiming, graceRotationBool));
  graceRotationTiming = std::move(timing);
  return {};
}

void SamePasswordOptions::Reflect(reflect::Fields& f) {
  f("SamePassword", SamePassword,
    R"x(cli:"same-password" usage:"Rotate same password for each host from the Linked Target (relevant only for Linked Target)" json:"same-password")x");
}

Result<void> SamePasswordOptions::prepareSamePasswordParams() {
  if (SamePassword.empty()) SamePassword = "false";
  auto b = strconv::ParseBool(SamePassword);
  if (!b) return Fail("invalid parameter value - same-password should be true or false");
  SamePasswordBoolean = *b;
  return {};
}

Result<bool> validateEnableCustomRotatedSecret(std::string_view text) {
  if (text.empty()) return false;
  auto b = strconv::ParseBool(text);
  if (!b) return Fail("enable-password-policy must be a valid boolean");
  return *b;
}

void AliCloudRotatorParams::Reflect(reflect::Fields& f) {
  f("AccessKeyId", AccessKeyId,
    R"x(cli:"access-key-id" usage:"The access key id to rotate (relevant only for rotator-type=access-key)" json:"access-key-id")x");
  f("AccessKey", AccessKey,
    R"x(cli:"access-key" usage:"The access key to rotate (relevant only for rotator-type=access-key)" json:"access-key")x");
}

Result<void> AliCloudRotatorParams::validateAliCloudRotatorParams(std::string_view rotatorType,
                                                                  std::string_view credsType) const {
  const bool id = !AccessKeyId.empty(), key = !AccessKey.empty(), target = credsType == kUseTargetCreds;
  if (rotatorType != kApiKeyRotator) {
    if (id || key)
      return Fail("access-key-id and access-key are relevant only for rotator-type={}", "access-key");
    return {};
  }
  if (id) {
    if (!key && !target) return Fail("access-key is required with authentication-credentials=use-user-creds");
    return {};
  }
  if (!target) return Fail("access-key-id is required with authentication-credentials=use-user-creds");
  if (key) return Fail("access-key-id is required when access-key is set");
  return {};
}

Result<void> AliCloudRotatorParams::validateAliCloudUpdateParams(std::string_view storedType) const {
  if (storedType == kApiKeyRotator) {
    if (AccessKey.empty()) {
      return Fail("access-key is required, set the current access-key-id and access-key of the rotated secret");
    }
    if (AccessKeyId.empty()) {
      return Fail(
          "access-key-id is required, set the current access-key-id and access-key of the rotated secret");
    }
  }
  return validateAliCloudRotatorParams(storedType, kUseSelfCreds);
}

Result<std::optional<types::RotatedSecretValue>> AliCloudRotatorParams::initRotatedSecretValueByType(
    std::string_view rotatorType, std::string_view) const {
  types::RotatedSecretValue v;
  if (rotatorType == kApiKeyRotator) {
    v.Username = AccessKeyId;
    v.Password = AccessKey;
  }
  return v;
}

void AliCloudRotatorCreateParams::Reflect(reflect::Fields& f) {
  f("RotatorType", RotatorType,
    R"x(cli:"*rotator-type" usage:"The rotator type. options: [target/access-key]" json:"rotator-type")x");
  f.Embed("AliCloudRotatorParams", Params);
  f.Embed("RotatorCommonArgs", Common);
  f.Embed("GraceRotationParams", Grace);
}

Result<void> AliCloudRotatorCreateParams::prepareRotatorParams(bool) {
  MORVELIN_TRY_VOID(Common.Shared.rejectAliCloudPasswordPolicy());
  return Params.validateAliCloudRotatorParams(RotatorType, Common.credsType());
}

// ---- the target check --------------------------------------------------------------------

Result<std::string> getTargetType(const std::string& targetName, sdk::Client* client) {
  if (client == nullptr) return Fail("failed to get target: {}", targetName);
  auto got = client->GetTarget({.Name = targetName});
  if (!got || !got->Target) return Fail("failed to get target: {}", targetName);
  return std::string(got->Target->TargetType);
}

Result<void> validateTarget(const std::string& targetName, std::string_view kindType, sdk::Client* client) {
  MORVELIN_TRY(type, getTargetType(targetName, client));
  if (type != kindType) return Fail("target name {} is not of type {}", targetName, kindType);
  return {};
}

}  // namespace morvelin::commands
