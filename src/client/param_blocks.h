// Small blocks of flags that many commands embed, so that the flags, their
// defaults, help texts and JSON keys are the same everywhere, and the
// operations that turn their texts into platform values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/optional_values.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/item_types.h"
#include "infra/types/password_policy.h"
#include "infra/types/targets.h"

namespace morvelin::client {

// The default of --gcp-audience: the platform's own domain name.
inline constexpr const char* kPlatformDomain = "morvelin.io";

// ---- descriptions ----------------------------------------------------------

struct DescriptionWrapper {
  std::string Description;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Description", Description,
      R"(cli:"description" usage:"Description of the object" json:"description")");
  }
  std::string GetDescription() const { return Description; }
};

struct Description {
  std::string Metadata;
  std::string Description_;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Metadata", Metadata,
      R"(cli:"m,metadata" usage:"[Deprecated: Use description instead]" json:"metadata")");
    f("Description", Description_,
      R"(cli:"description" usage:"Description of the object" json:"description")");
  }
  std::string GetDescription() const { return Description_.empty() ? Metadata : Description_; }
  void SetDescription(std::string d) { Description_ = std::move(d); }
};

struct TargetDescription {
  std::string Comment;
  std::string Description;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Comment", Comment, R"(cli:"comment" usage:"[Deprecated: Use description instead]" json:"comment")");
    f("Description", Description,
      R"(cli:"description" usage:"Description of the object" json:"description")");
  }
  std::string GetDescription() const { return Description.empty() ? Comment : Description; }
};

// "default_metadata" marks a description that was not given.
inline constexpr const char* kDefaultMetadata = "default_metadata";
inline constexpr const char* kDefaultComment = "default_comment";

struct NewDescription {
  std::string NewMetadata = kDefaultMetadata;
  std::string Description = kDefaultMetadata;
  void Reflect(reflect::DeferredFields auto& f) {
    f("NewMetadata", NewMetadata,
      R"(cli:"new-metadata" dft:"default_metadata" usage:"[Deprecated: Use description instead]" json:"new-metadata")");
    f("Description", Description,
      R"(cli:"description" dft:"default_metadata" usage:"Description of the object" json:"description")");
  }
  std::string GetDescription() const { return Description == kDefaultMetadata ? NewMetadata : Description; }
};

struct TargetNewDescription {
  std::string NewComment = kDefaultComment;
  std::string Description = kDefaultComment;
  void Reflect(reflect::DeferredFields auto& f) {
    f("NewComment", NewComment,
      R"(cli:"new-comment" dft:"default_comment" usage:"[Deprecated: Use description instead]" json:"new-comment")");
    f("Description", Description,
      R"(cli:"description" dft:"default_comment" usage:"Description of the object" json:"description")");
  }
  std::string GetDescription() const { return Description == kDefaultComment ? NewComment : Description; }
};

// ---- item settings ---------------------------------------------------------

struct ItemAccessibility {
  std::string ItemAccessibilityString = "regular";
  types::ItemAccessibility itemAccessibilityType;  // regular
  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemAccessibilityString", ItemAccessibilityString,
      R"x(cli:"accessibility" dft:"regular" usage:"In case of an item in a user's personal folder [regular/personal]" json:"accessibility")x");
  }
  types::ItemAccessibility GetItemAccessibility();
};

struct ObjectProtected {
  std::string ObjectProtected_;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ObjectProtected", ObjectProtected_,
      R"(cli:"delete-protection" usage:"Protection from accidental deletion of this object, [true/false]" json:"delete_protection")");
  }
  std::string GetObjectProtected() const { return ObjectProtected_; }
  bool GetObjectProtectedBool() const;
  std::optional<bool> GetObjectProtectedPtr() const;
};

struct MaxVersions {
  std::string MaxVersions_;
  std::optional<int64_t> maxVersionsInt;
  void Reflect(reflect::DeferredFields auto& f) {
    f("MaxVersions", MaxVersions_,
      R"(cli:"max-versions" usage:"Set the maximum number of versions, limited by the account settings defaults." json:"max-versions")");
  }
  Result<void> ValidateMaxVersions();
  std::optional<int64_t> GetMaxVersionsVal() const { return maxVersionsInt; }
  void SetMaxVersionsVal(std::optional<int64_t> v) { maxVersionsInt = v; }
};

struct LockOnReadFlag {
  std::string LockOnRead;
  void Reflect(reflect::DeferredFields auto& f) {
    f("LockOnRead", LockOnRead,
      R"(cli:"lock-on-read" usage:"Lock this secret or target after each successful value read [true/false]" json:"lock-on-read")");
  }
};

struct RotateOnUnlockFlag {
  std::string RotateOnUnlock;
  void Reflect(reflect::DeferredFields auto& f) {
    f("RotateOnUnlock", RotateOnUnlock,
      R"(cli:"rotate-on-unlock" usage:"Rotate this secret or associated credentials after it is unlocked [true/false]" json:"rotate-on-unlock")");
  }
};

struct LockTTLFlag {
  std::string LockTTL;
  void Reflect(reflect::DeferredFields auto& f) {
    f("LockTTL", LockTTL,
      R"x(cli:"lock-ttl" usage:"Lock TTL in minutes for lock-on-read (default 60)" json:"lock-ttl")x");
  }
};

struct TargetGeneralDetails {
  client::MaxVersions MaxVersions;
  LockOnReadFlag LockOnRead;
  RotateOnUnlockFlag RotateOnUnlock;
  LockTTLFlag LockTTL;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("MaxVersions", MaxVersions);
    f.Embed("LockOnReadFlag", LockOnRead);
    f.Embed("RotateOnUnlockFlag", RotateOnUnlock);
    f.Embed("LockTTLFlag", LockTTL);
  }
  Result<void> ValidateMaxVersions() { return MaxVersions.ValidateMaxVersions(); }
  std::optional<int64_t> GetMaxVersionsVal() const { return MaxVersions.GetMaxVersionsVal(); }
  void SetMaxVersionsVal(std::optional<int64_t> v) { MaxVersions.SetMaxVersionsVal(v); }
  Result<void> ValidateTargetGeneralParams();
  std::optional<types::TargetGeneralAttribute> GetTargetGeneralAttr() const;
};

struct NotifyOnChangeEvent {
  std::string NotifyOnChangeEvent_;
  void Reflect(reflect::DeferredFields auto& f) {
    f("NotifyOnChangeEvent", NotifyOnChangeEvent_,
      R"x(cli:"change-event" usage:"Trigger an event when a secret value changed [true/false] (Relevant only for Static Secret)" json:"change-event")x");
  }
  Result<void> ValidateNotifyOnChangeEventBool() const;
  std::optional<bool> GetNotifyOnChangeEventPtr() const;
};

struct IgnoreCacheParams {
  std::string IgnoreCache = "false";
  void Reflect(reflect::DeferredFields auto& f) {
    f("IgnoreCache", IgnoreCache,
      R"(cli:"ignore-cache" dft:"false" usage:"Retrieve the Secret value without checking the Gateway's cache [true/false]. This flag is only relevant when using the RestAPI" json:"ignore-cache")");
  }
  Result<void> ValidateIgnoreCacheParams(bool& out);
};

// ---- password policy ---------------------------------------------------------

struct PasswordPolicyWithoutLength {
  std::optional<std::string> UseCapitalLettersV2;
  std::string UseCapitalLetters;
  std::string UseLowerLetters;
  std::string UseNumbers;
  std::string UseSpecialCharacters;
  void Reflect(reflect::DeferredFields auto& f) {
    f("UseCapitalLettersV2", UseCapitalLettersV2,
      R"x(cli:"password-policy-contains-capital-letters" usage:"Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]" json:"use-capital-letters")x");
    f("UseCapitalLetters", UseCapitalLetters,
      R"x(cli:"password-policy-contains-capital-letters-bc" hidden:"true" usage:"Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]" json:"use_capital-letters")x");
    f("UseLowerLetters", UseLowerLetters,
      R"x(cli:"password-policy-contains-lower-letters" usage:"Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]" json:"use-lower-letters")x");
    f("UseNumbers", UseNumbers,
      R"x(cli:"password-policy-contains-numbers" usage:"Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]" json:"use-numbers")x");
    f("UseSpecialCharacters", UseSpecialCharacters,
      R"x(cli:"password-policy-contains-special-characters" usage:"Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]" json:"use-special-characters")x");
  }
};

// The accepted range of --password-policy-password-length.
inline constexpr int kMinPasswordPolicyLength = 8;
inline constexpr int kMaxPasswordPolicyLength = 50;

struct PasswordPolicy {
  int PasswordLength = 0;
  PasswordPolicyWithoutLength withoutLength;
  void Reflect(reflect::DeferredFields auto& f) {
    f("PasswordLength", PasswordLength,
      R"(cli:"password-policy-password-length" usage:"Password length between 5 - to 50 characters" json:"password-length")");
    f.Embed("PasswordPolicyWithoutLength", withoutLength);
  }
  bool IsEmpty() const;
  // The policy the command sends; nullopt when no flag was given.
  Result<std::optional<types::PasswordPolicyInfo>> GetPasswordPolicy(bool defaultFlag,
                                                                     int defaultLength) const;
};

// ---- flag-only blocks ----------------------------------------------------------

struct Tag {
  std::vector<std::string> Tags;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Tags", Tags,
      R"(cli:"t,tag" usage:"Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2" json:"tags")");
  }
};

struct TagNoShortcut {
  std::vector<std::string> Tags;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Tags", Tags,
      R"(cli:"tag" usage:"Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2" json:"tags")");
  }
};

struct KeepVersion {
  std::string KeepPrevVersion;
  void Reflect(reflect::DeferredFields auto& f) {
    f("KeepPrevVersion", KeepPrevVersion,
      R"(cli:"keep-prev-version" usage:"Whether to keep previous version, options:[true, false]. If not set, use default according to account settings" json:"keep-prev-version")");
  }
};

struct KeepVersionRelevant {
  std::string KeepPrevVersion;
  void Reflect(reflect::DeferredFields auto& f) {
    f("KeepPrevVersion", KeepPrevVersion,
      R"x(cli:"keep-prev-version" usage:"Whether to keep previous version, options:[true, false] (relevant only for --type=rotated-secret). If not set, use default according to account settings" json:"keep-prev-version")x");
  }
};

struct Ssl {
  bool SSLConnection = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SSLConnection", SSLConnection, R"(cli:"ssl" usage:"Enable/Disable SSL [true/false]" json:"ssl")");
  }
};

struct AzureCloudEnvironment {
  std::string AzureCloud = "AzureCloud";
  void Reflect(reflect::DeferredFields auto& f) {
    f("AzureCloud", AzureCloud,
      R"x(cli:"azure-cloud" dft:"AzureCloud" usage:"Azure cloud environment to use. Values: AzureCloud (default), AzureUSGovernment, AzureChinaCloud." json:"azure-cloud")x");
  }
};

struct GcpAudience {
  std::string GCPAudience = kPlatformDomain;
  void Reflect(reflect::DeferredFields auto& f) {
    f("GCPAudience", GCPAudience,
      R"x(cli:"gcp-audience" dft:"morvelin.io" usage:"GCP audience to use in signed JWT (relevant only for access-type=gcp)" json:"gcp-audience")x");
  }
};

struct UniqueIdentifierField {
  std::string UniqueIdentifier;
  void Reflect(reflect::DeferredFields auto& f) {
    f("UniqueIdentifier", UniqueIdentifier,
      R"(cli:"unique-identifier" usage:"A unique identifier (ID) value should be configured, such as a sub claim name. Whenever a user logs in with a token, these authentication types issue a sub claim that contains details uniquely identifying that user. This sub claim includes a key and a value, and the key is what is set here; it is used to distinguish between different identities" json:"unique-identifier")");
  }
};

struct UsernameTemplate {
  std::string CustomUsernameTemplate;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CustomUsernameTemplate", CustomUsernameTemplate,
      R"(cli:"custom-username-template" usage:"Customize how temporary usernames are generated using a template" json:"custom-username-template")");
  }
};

// The agentic-rules flags (input and output rules, the Kovantis switch and
// the AI quorum switch) shared by the item and dynamic-secret commands.
struct AgenticRuleFlags {
  std::vector<std::string> InputRules;
  std::vector<std::string> OutputRules;
  OptionalBool KvtEnabled;
  OptionalBool EnableKvt;
  OptionalBool EnableAiQuorum;
  void Reflect(reflect::DeferredFields auto& f) {
    f("InputRules", InputRules,
      R"x(cli:"input-rule" usage:"Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag." json:"input-rule")x");
    f("OutputRules", OutputRules,
      R"x(cli:"output-rule" usage:"Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag." json:"output-rule")x");
    f("KvtEnabled", KvtEnabled,
      R"(cli:"kvt-enabled" usage:"Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced." json:"kvt-enabled")");
    f("EnableKvt", EnableKvt,
      R"(cli:"enable-kovantis" usage:"Turns Kovantis on or off for this item [true/false]" json:"enable-kovantis")");
    f("EnableAiQuorum", EnableAiQuorum,
      R"(cli:"enable-ai-quorum" usage:"Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]" json:"enable-ai-quorum")");
  }
};

struct ResourceDS : AgenticRuleFlags {
  OptionalBool SkipDryRun;
  std::string DSName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SkipDryRun", SkipDryRun,
      R"(cli:"skip-dry-run" usage:"If set, dry-run will be skipped [true/false]" json:"skip-dry-run")");
    f("DSName", DSName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Dynamic secret name" json:"name")");
    AgenticRuleFlags::Reflect(f);
  }
};

struct ResourceDSUpdate {
  std::string DsNewName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("DsNewName", DsNewName,
      R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" prefixed:"true" usage:"Dynamic secret New name" json:"new-name")");
  }
};

struct ResourceTarget {
  std::string TargetName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("TargetName", TargetName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Target name" json:"name")");
  }
};

struct ResourceTargetUpdate {
  client::ResourceTarget ResourceTarget;
  std::string NewTargetName;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("ResourceTarget", ResourceTarget);
    f("NewTargetName", NewTargetName,
      R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" prefixed:"true" usage:"New target name" json:"new-name")");
  }
};

struct ResourceRotated {
  std::string SecretName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecretName", SecretName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Rotated secret name" json:"name")");
  }
};

struct ResourceRotatedUpdate {
  client::ResourceRotated ResourceRotated;
  std::string NewName;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("ResourceRotated", ResourceRotated);
    f("NewName", NewName, R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" prefixed:"true" usage:"New item name" json:"new-name")");
  }
};

struct ResourceAMUpdate {
  std::string AuthMethodNewName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AuthMethodNewName", AuthMethodNewName,
      R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" prefixed:"true" usage:"Auth Method new name" json:"new-name")");
  }
};

}  // namespace morvelin::client

// The type descriptions of these records are compiled once, in param_blocks.cpp;
// every other unit calls them.
#define MORVELIN_CLIENT_PARAM_BLOCKS_RECORDS(X)    \
  X(morvelin::client::DescriptionWrapper)          \
  X(morvelin::client::Description)                 \
  X(morvelin::client::TargetDescription)           \
  X(morvelin::client::NewDescription)              \
  X(morvelin::client::TargetNewDescription)        \
  X(morvelin::client::ItemAccessibility)           \
  X(morvelin::client::ObjectProtected)             \
  X(morvelin::client::MaxVersions)                 \
  X(morvelin::client::LockOnReadFlag)              \
  X(morvelin::client::RotateOnUnlockFlag)          \
  X(morvelin::client::LockTTLFlag)                 \
  X(morvelin::client::TargetGeneralDetails)        \
  X(morvelin::client::NotifyOnChangeEvent)         \
  X(morvelin::client::IgnoreCacheParams)           \
  X(morvelin::client::PasswordPolicyWithoutLength) \
  X(morvelin::client::PasswordPolicy)              \
  X(morvelin::client::Tag)                         \
  X(morvelin::client::TagNoShortcut)               \
  X(morvelin::client::KeepVersion)                 \
  X(morvelin::client::KeepVersionRelevant)         \
  X(morvelin::client::Ssl)                         \
  X(morvelin::client::AzureCloudEnvironment)       \
  X(morvelin::client::GcpAudience)                 \
  X(morvelin::client::UniqueIdentifierField)       \
  X(morvelin::client::UsernameTemplate)            \
  X(morvelin::client::AgenticRuleFlags)            \
  X(morvelin::client::ResourceDS)                  \
  X(morvelin::client::ResourceDSUpdate)            \
  X(morvelin::client::ResourceTarget)              \
  X(morvelin::client::ResourceTargetUpdate)        \
  X(morvelin::client::ResourceRotated)             \
  X(morvelin::client::ResourceRotatedUpdate)       \
  X(morvelin::client::ResourceAMUpdate)
MORVELIN_CLIENT_PARAM_BLOCKS_RECORDS(MORVELIN_REFLECT_EXTERN)
