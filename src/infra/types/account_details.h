// Account records: the account mode and status, customer address, issued
// credential lifetimes, object-versioning settings, custom fields (with the
// check of the objects they apply to) and the values items hold for them,
// account creation and administrator access, logos, and the small records
// the console keeps in the account's storage. The account details reply,
// which carries the general settings, is in accounts.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/locking.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// 0 regular, 1 T-mode; written as a number.
struct AccountMode {
  int value = 0;
  friend constexpr bool operator==(AccountMode a, AccountMode b) = default;
  // "Regular", "T-Mode", or "" for any other value.
  std::string String() const;
  bool IsValid() const { return value == 0 || value == 1; }
};

// The state of an account as the account service reports it.
struct AccountStatus : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_INT_TYPE(morvelin::types::AccountMode)
MORVELIN_TEXT_TYPE(morvelin::types::AccountStatus)

namespace morvelin::types {

inline constexpr AccountMode kAccountModeRegular{0};
inline constexpr AccountMode kAccountModeT{1};

using Bytes = std::vector<uint8_t>;

struct CustomerFullAddress {
  std::string Country;
  std::string City;
  std::string PostalCode;
  std::string Street;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Country, R"(json:"country")");
    MV_FIELD(City, R"(json:"city")");
    MV_FIELD(PostalCode, R"(json:"postal_code")");
    MV_FIELD(Street, R"(json:"street")");
  }
};

// Lifetimes (minutes) of the credentials that logins issue.
struct SystemAccessCredsSettings {
  int64_t JwtTtlDefault = 0;
  int64_t JwtTtlMaximum = 0;
  int64_t JwtTtlMinimum = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(JwtTtlDefault, R"(json:"jwt_ttl_default")");
    MV_FIELD(JwtTtlMaximum, R"(json:"jwt_ttl_maximum")");
    MV_FIELD(JwtTtlMinimum, R"(json:"jwt_ttl_minimum")");
  }
  bool IsEmpty() const { return JwtTtlDefault == 0 && JwtTtlMinimum == 0 && JwtTtlMaximum == 0; }
};

struct AccountObjectVersionSettings {
  std::map<VersionSettingsObjectType, ObjectVersionSettings> ObjectSettingsMap;
  bool CreateNewVersionByDefault = false;
  bool ForceNewVersion = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ObjectSettingsMap, R"(json:"objects")");
    MV_FIELD(CreateNewVersionByDefault, R"(json:"create_new_version_by_default")");
    MV_FIELD(ForceNewVersion, R"(json:"force_new_versions")");
  }
};

struct AccountObjectVersionSettingsOutput {
  types::AccountObjectVersionSettings AccountObjectVersionSettings;
  std::optional<ObjectVersionConfigOptions> ConfigOptions;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(AccountObjectVersionSettings);
    MV_FIELD(ConfigOptions, R"(json:"config_options")");
  }
};

struct AccountData {
  std::string AccountId;
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccountId, R"(json:"account_id")");
    MV_FIELD(Name, R"(json:"name,omitempty")");
  }
};

// ---- custom fields ----

struct AccountCustomField {
  int64_t ID = 0;
  std::string AccountID;
  std::string Object;      // "ITEM"
  std::string ObjectType;  // for items: the item kind
  std::string Name;
  bool Required = false;
  Time CreationDate;
  Time ModificationDate;
  std::optional<Time> DeletionDate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ID, R"(json:"id,omitempty")");
    MV_FIELD(AccountID, R"(json:"account_id,omitempty")");
    MV_FIELD(Object, R"(json:"object,omitempty")");
    MV_FIELD(ObjectType, R"(json:"object_type,omitempty")");
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(Required, R"(json:"required,omitempty")");
    MV_FIELD(CreationDate, R"(json:"creation_date,omitempty")");
    MV_FIELD(ModificationDate, R"(json:"modification_date,omitempty")");
    MV_FIELD(DeletionDate, R"(json:"deletion_date,omitempty")");
  }
};

struct CreateAccountCustomFieldOutput {
  int64_t Id = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Id, R"(json:"id")"); }
};

struct GetAccountCustomFieldOutput {
  types::AccountCustomField AccountCustomField;
  void Reflect(reflect::DeferredFields auto& f) { MV_EMBED(AccountCustomField); }
};

// Written as a bare list of custom fields.
using ListAccountCustomFieldOutput = std::vector<AccountCustomField>;
MORVELIN_EMPTY_RECORD(UpdateAccountCustomFieldOutput)
MORVELIN_EMPTY_RECORD(DeleteAccountCustomFieldOutput)

// "" stays ""; anything else is trimmed, upper-cased, and has "-" and " "
// made "_".
std::string NormalizeAccountCustomFieldInput(std::string_view s);
// The object must be one custom fields apply to ("ITEM") and the object
// type, when given, one of that object's types; both are normalised first.
Result<void> ValidateAccountCustomFieldsObjectAndType(std::string_view object, std::string_view objectType);

// An item's value of one of the account's custom fields.
struct ItemCustomFieldsDetails {
  int64_t ID = 0;
  int64_t FieldID = 0;
  std::string Name;
  std::string Value;
  bool Required = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ID, R"(json:"id,omitempty")");
    MV_FIELD(FieldID, R"(json:"field_id,omitempty")");
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(Value, R"(json:"value,omitempty")");
    MV_FIELD(Required, R"(json:"required")");
  }
};

// A labelled field of an imported password-manager entry.
struct CustomField {
  std::string Label;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Label, R"(json:"label")"); }
};

struct DesktopAppConf {
  int64_t DefaultCertIssuerId = 0;
  std::string DefaultCertIssuerName;
  std::string SecureWebAccessUrl;
  std::string SecureWebProxyUrl;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DefaultCertIssuerId, R"(json:"default_cert_issuer_id,omitempty")");
    MV_FIELD(DefaultCertIssuerName, R"(json:"default_cert_issuer_name,omitempty")");
    MV_FIELD(SecureWebAccessUrl, R"(json:"secure_web_access_url,omitempty")");
    MV_FIELD(SecureWebProxyUrl, R"(json:"secure_web_proxy_url,omitempty")");
  }
};

// A customer fragment of a gateway cluster.
struct CfInfo {
  std::string Id;
  std::string Name;
  std::string Description;
  std::string Hash;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Id, R"(json:"id,omitempty")");
    MV_FIELD(Name, R"(json:"cf_name,omitempty")");
    MV_FIELD(Description, R"(json:"description,omitempty")");
    MV_FIELD(Hash, R"(json:"hash,omitempty")");
  }
};

// Settings of an Azure storage-account rotated secret.
struct AzureStorageAccountPayload {
  bool ProvideAccountDetails = false;
  std::string AzureResourceGroupName;
  std::string AzureResourceName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ProvideAccountDetails, R"(json:"provide_account_details,omitempty")");
    MV_FIELD(AzureResourceGroupName, R"(json:"azure_resource_group_name,omitempty")");
    MV_FIELD(AzureResourceName, R"(json:"azure_resource_name,omitempty")");
  }
};

struct FavoriteInfo {
  int64_t Accessibility = 0;
  int64_t CreatedAt = 0;  // Unix time
  int64_t ID = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Accessibility, R"(json:"accessibility")");
    MV_FIELD(CreatedAt, R"(json:"createdAt")");
    MV_FIELD(ID, R"(json:"id")");
  }
};

// ---- account creation and administrator access (in-memory inputs) ----

struct CreateAccountInput {
  std::string Name;
  std::string Email;
  bool UseEmailPass = false;
  Bytes Pass;
  std::string Phone;
  std::string Address;
  types::AccountMode AccountMode;
  bool PreProd = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Email, "");
    MV_FIELD(UseEmailPass, "");
    MV_FIELD(Pass, "");
    MV_FIELD(Phone, "");
    MV_FIELD(Address, "");
    MV_FIELD(AccountMode, "");
    MV_FIELD(PreProd, "");
  }
};

struct ValidateAccountInput {
  std::string Email;
  std::string ValidationToken;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Email, "");
    MV_FIELD(ValidationToken, "");
  }
};

struct RequestVerificationTokenInput {
  std::string Email;
  std::string UseEmailPass;
  std::string CustomerHubspotData;
  std::string RedirectUrl;
  std::string ResponseMode;
  std::string CaptchaV3;
  std::string CaptchaV2;
  types::AccountMode AccountMode;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Email, "");
    MV_FIELD(UseEmailPass, "");
    MV_FIELD(CustomerHubspotData, "");
    MV_FIELD(RedirectUrl, "");
    MV_FIELD(ResponseMode, "");
    MV_FIELD(CaptchaV3, "");
    MV_FIELD(CaptchaV2, "");
    MV_FIELD(AccountMode, "");
  }
};

struct RequestResetAdminAccessVerificationTokenInput {
  std::string Email;
  std::string AccessType;
  std::string AccountId;
  std::string RedirectUrl;
  std::string ResponseMode;
  std::string CaptchaV3;
  std::string CaptchaV2;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Email, "");
    MV_FIELD(AccessType, "");
    MV_FIELD(AccountId, "");
    MV_FIELD(RedirectUrl, "");
    MV_FIELD(ResponseMode, "");
    MV_FIELD(CaptchaV3, "");
    MV_FIELD(CaptchaV2, "");
  }
};

struct ResetAdminAccessInput {
  std::string Email;
  std::string AccountId;
  std::string VerificationToken;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Email, "");
    MV_FIELD(AccountId, "");
    MV_FIELD(VerificationToken, "");
  }
};

struct ResetAdminAccessPasswordInput {
  types::ResetAdminAccessInput ResetAdminAccessInput;
  Bytes Pass;
  std::string HashPass;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(ResetAdminAccessInput);
    MV_FIELD(Pass, "");
    MV_FIELD(HashPass, "");
  }
};

struct ChangeAdminAccountPasswordInput {
  std::string NewPass;
  std::string CurrentPass;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NewPass, "");
    MV_FIELD(CurrentPass, "");
  }
};

// ---- logos ----

struct UploadAccountLogoInput {
  std::string LightLogo;
  std::string DarkLogo;
  std::string IconLogo;
  std::string Avatar;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(LightLogo, R"(json:"light_logo")");
    MV_FIELD(DarkLogo, R"(json:"dark_logo")");
    MV_FIELD(IconLogo, R"(json:"icon_logo")");
    MV_FIELD(Avatar, R"(json:"avatar")");
  }
};

struct DeleteAccountLogoInput {
  bool DeleteLightLogo = false;
  bool DeleteDarkLogo = false;
  bool DeleteIconLogo = false;
  bool DeleteAvatar = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DeleteLightLogo, R"(json:"delete_light_logo")");
    MV_FIELD(DeleteDarkLogo, R"(json:"delete_dark_logo")");
    MV_FIELD(DeleteIconLogo, R"(json:"delete_icon_logo")");
    MV_FIELD(DeleteAvatar, R"(json:"delete_avatar")");
  }
};

// ---- console storage and file storage ----

struct StorageMessage {
  std::string Role;
  std::string Content;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Role, R"(json:"role")");
    MV_FIELD(Content, R"(json:"content")");
  }
  bool operator==(const StorageMessage&) const = default;
};

struct StoragePasswordPolicy {
  bool UseCapitalLetters = false;
  bool UseLowerLetters = false;
  bool UseNumbers = false;
  bool UseSpecialCharacters = false;
  int64_t PasswordLength = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(UseCapitalLetters, R"(json:"use_capital_letters")");
    MV_FIELD(UseLowerLetters, R"(json:"use_lower_letters")");
    MV_FIELD(UseNumbers, R"(json:"use_numbers")");
    MV_FIELD(UseSpecialCharacters, R"(json:"use_special_characters")");
    MV_FIELD(PasswordLength, R"(json:"password_length")");
  }
};

struct TutorialState {
  int64_t CurrentStep = 0;
  bool IsSkipped = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CurrentStep, R"(json:"currentStep")");
    MV_FIELD(IsSkipped, R"(json:"isSkipped")");
  }
};

struct StorageTutorialState {
  TutorialState AccessRoleAddAssociate;
  TutorialState AccessRoleAddRules;
  TutorialState AccessRoleCreateAuthMethod;
  TutorialState AccessRoleNewButton;
  TutorialState AuthMethodNewButton;
  TutorialState AuthMethodsList;
  TutorialState Items;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessRoleAddAssociate, R"(json:"access-role-add-associate")");
    MV_FIELD(AccessRoleAddRules, R"(json:"access-role-add-rules")");
    MV_FIELD(AccessRoleCreateAuthMethod, R"(json:"access-role-create-auth-method")");
    MV_FIELD(AccessRoleNewButton, R"(json:"access-role-new-button")");
    MV_FIELD(AuthMethodNewButton, R"(json:"auth-method-new-button")");
    MV_FIELD(AuthMethodsList, R"(json:"auth-methods-list")");
    MV_FIELD(Items, R"(json:"items")");
  }
};

struct StorageUserTags {
  std::vector<std::string> UserTags;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(UserTags, R"(json:"user_tags,omitempty")"); }
};

struct FileStorageUsageOutput {
  int64_t TotalUsedBytes = 0;
  int64_t TotalQuotaBytes = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TotalUsedBytes, R"(json:"total_used_bytes")");
    MV_FIELD(TotalQuotaBytes, R"(json:"total_quota_bytes")");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in account_details.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_ACCOUNT_DETAILS_RECORDS(X)                   \
  X(morvelin::types::CustomerFullAddress)                           \
  X(morvelin::types::SystemAccessCredsSettings)                     \
  X(morvelin::types::AccountObjectVersionSettings)                  \
  X(morvelin::types::AccountObjectVersionSettingsOutput)            \
  X(morvelin::types::AccountData)                                   \
  X(morvelin::types::AccountCustomField)                            \
  X(morvelin::types::CreateAccountCustomFieldOutput)                \
  X(morvelin::types::GetAccountCustomFieldOutput)                   \
  X(morvelin::types::ItemCustomFieldsDetails)                       \
  X(morvelin::types::CustomField)                                   \
  X(morvelin::types::DesktopAppConf)                                \
  X(morvelin::types::CfInfo)                                        \
  X(morvelin::types::AzureStorageAccountPayload)                    \
  X(morvelin::types::FavoriteInfo)                                  \
  X(morvelin::types::CreateAccountInput)                            \
  X(morvelin::types::ValidateAccountInput)                          \
  X(morvelin::types::RequestVerificationTokenInput)                 \
  X(morvelin::types::RequestResetAdminAccessVerificationTokenInput) \
  X(morvelin::types::ResetAdminAccessInput)                         \
  X(morvelin::types::ResetAdminAccessPasswordInput)                 \
  X(morvelin::types::ChangeAdminAccountPasswordInput)               \
  X(morvelin::types::UploadAccountLogoInput)                        \
  X(morvelin::types::DeleteAccountLogoInput)                        \
  X(morvelin::types::StorageMessage)                                \
  X(morvelin::types::StoragePasswordPolicy)                         \
  X(morvelin::types::TutorialState)                                 \
  X(morvelin::types::StorageTutorialState)                          \
  X(morvelin::types::StorageUserTags)                               \
  X(morvelin::types::FileStorageUsageOutput)
MORVELIN_TYPES_ACCOUNT_DETAILS_RECORDS(MORVELIN_REFLECT_EXTERN)
