// Account-wide settings (AccountGeneralSettings): the records, the accessors
// that read optional switches with their defaults, and the validation of a
// settings update against the stored settings, with the checks and the
// sanitising of the e-mail customisation.
//
// Every switch is an optional value: absent means "not set by this update"
// in an update and "not configured" in stored settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/access_types.h"
#include "infra/types/certificates.h"
#include "infra/types/locking.h"
#include "infra/types/password_policy.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

struct DataProtectionSection {
  std::optional<bool> EnableClassicKeyProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(EnableClassicKeyProtection, R"(json:"enable_classic_key_protection,omitempty")");
  }
  bool ClassicKeyProtection() const { return EnableClassicKeyProtection.value_or(false); }
};

struct SharingPolicyInfo {
  std::optional<bool> Enable;                  // absent counts as enabled
  std::optional<int64_t> DefaultShareLinkTTL;  // minutes
  std::optional<std::vector<std::string>> AllowedEmailDomains;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Enable, R"(json:"enable,omitempty")");
    MV_FIELD(DefaultShareLinkTTL, R"(json:"default_share_link_ttl,omitempty")");
    MV_FIELD(AllowedEmailDomains, R"(json:"allowed_email_domains,omitempty")");
  }
  bool IsEnabled() const { return Enable.value_or(true); }
  Result<void> ValidateInput() const;
};

// "usage-unused" events for objects not used for IntervalByDays days.
struct UsageEventSetting {
  std::optional<bool> Enable;
  std::optional<int64_t> IntervalByDays;
  std::optional<Time> EnableTime;  // kept by the service
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Enable, R"(json:"enable,omitempty")");
    MV_FIELD(IntervalByDays, R"(json:"interval_by_days,omitempty")");
    MV_FIELD(EnableTime, R"(json:"enable_time,omitempty")");
  }
  bool IsEnabled() const { return Enable.value_or(false); }
  // Enabled, and `now` is later than EnableTime plus IntervalByDays days.
  bool ShouldStartTriggerEvents(const Time& now) const;
  // Applies the Enable of an incoming update to the stored EnableTime: true
  // starts the clock (unless it already runs), false stops it.
  void SetEnableTime(std::optional<bool> enable, const Time& now = Time::Now());
  Result<void> ValidateInput() const;
};

struct DynamicSecretMaxTtl {
  std::optional<bool> Enable;
  std::optional<int64_t> MaxTtlByMinutes;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Enable, R"(json:"enable,omitempty")");
    MV_FIELD(MaxTtlByMinutes, R"(json:"max_ttl_by_minutes,omitempty")");
  }
  bool IsEnabled() const { return Enable.value_or(false); }
  Result<void> ValidateInput() const;
};

struct RotationSecretMaxInterval {
  std::optional<bool> Enable;
  std::optional<int32_t> MaxIntervalByDays;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Enable, R"(json:"enable,omitempty")");
    MV_FIELD(MaxIntervalByDays, R"(json:"max_interval_by_days,omitempty")");
  }
  bool IsEnabled() const { return Enable.value_or(false); }
  Result<void> ValidateInput() const;
};

// A CIDR allow list (comma-separated blocks).
struct AllowedIpSettings {
  std::optional<bool> Lock;  // auth methods must keep every block
  std::optional<std::string> CIDRWhitelist;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Lock, R"(json:"lock,omitempty")");
    MV_FIELD(CIDRWhitelist, R"(json:"cidr_whitelist,omitempty")");
  }
  bool IsLocked() const { return Lock.value_or(false); }
  // Checks the update (the receiver) against the stored whitelist; removes
  // blanks from the update's list.
  Result<void> Validate(const std::optional<std::string>& storedCIDRWhitelist);
  // Checks an auth method's CIDR list against a locked account list.
  Result<void> ValidateAccessParam(std::string_view authMethodCIDRs) const;
};

// Every block of the required list (trimmed) must be in the given list.
Result<void> ValidateEqualCIDR(std::string_view list, std::string_view required);

struct AllowedClientType {
  std::optional<bool> Lock;  // auth methods may allow only these types
  std::optional<std::vector<std::string>> ClientTypes;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Lock, R"(json:"lock,omitempty")");
    MV_FIELD(ClientTypes, R"(json:"client_types,omitempty")");
  }
  bool IsLocked() const { return Lock.value_or(false); }
  // The client types an auth method gets and whether they were replaced by
  // the account's.
  Result<std::pair<std::vector<std::string>, bool>> ValidateAccessParam(
      const std::vector<std::string>& types) const;
  // The setting with its lock and its normalised client types (an empty list
  // normalises to every client type). An absent list of the receiver
  // becomes an empty one.
  AllowedClientType GetClientTypes();
  // Checks the update (the receiver) against the stored client types.
  Result<void> Validate(const std::optional<std::vector<std::string>>& storedClientTypes) const;
};

struct AiInsightsSetting {
  bool Enable = false;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Enable, R"(json:"enable,omitempty")"); }
};

struct AiQuorumSetting {
  bool Enable = false;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Enable, R"(json:"enable")"); }
};
// False for an absent setting.
inline bool IsEnabled(const AiQuorumSetting* s) { return s != nullptr && s->Enable; }

// An empty route passes; any other must be one of the console's routes.
Result<void> ValidateDefaultHomePage(std::string_view route);

struct DefaultHomePage {
  std::string Route;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Route, R"(json:"route")"); }
  Result<void> Validate() const { return ValidateDefaultHomePage(Route); }
};

struct DefaultAuthMethodSettings {
  std::optional<std::string> DefaultAccessID;
  std::optional<AccessRulesType> DefaultAuthMethodType;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DefaultAccessID, R"(json:"default_access_id,omitempty")");
    MV_FIELD(DefaultAuthMethodType, R"(json:"default_auth_method_type,omitempty")");
  }
};
// An absent setting passes.
Result<void> ValidateInput(const DefaultAuthMethodSettings* s);

struct ItemLockingSetting {
  std::optional<bool> Enable;
  std::optional<int64_t> MaxLockTtlMins;  // 1 to 2880; 0 means 60
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Enable, R"(json:"enable,omitempty")");
    MV_FIELD(MaxLockTtlMins, R"(json:"max_lock_ttl_mins,omitempty")");
  }
  bool IsEnabled() const { return Enable.value_or(false); }
  int64_t GetMaxLockTtlMins() const;
  // Makes a TTL of 0 into 60, then checks the range.
  Result<void> ValidateInput();
};

struct CertificateExpirationEventsSettings {
  std::optional<bool> Enable;
  std::vector<CertificateExpirationEvent> ExpirationEventsList;  // at most 3
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Enable, R"(json:"enable,omitempty")");
    MV_FIELD(ExpirationEventsList, R"(json:"expirations_list")");
  }
};

struct EmailCustomizationAccountInformation {
  std::optional<bool> AccountID;
  std::optional<bool> TenantName;
  std::optional<bool> CompanyName;
  std::optional<bool> AliasName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccountID, R"(json:"account_id,omitempty")");
    MV_FIELD(TenantName, R"(json:"tenant_name,omitempty")");
    MV_FIELD(CompanyName, R"(json:"company_name,omitempty")");
    MV_FIELD(AliasName, R"(json:"alias_name,omitempty")");
  }
};

struct EmailCustomizationAccountInformationValues {
  std::string AccountID;
  std::string TenantName;
  std::string CompanyName;
  std::string AliasName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccountID, R"(json:"account_id,omitempty")");
    MV_FIELD(TenantName, R"(json:"tenant_name,omitempty")");
    MV_FIELD(CompanyName, R"(json:"company_name,omitempty")");
    MV_FIELD(AliasName, R"(json:"alias_name,omitempty")");
  }
};

// Sender, subject, account details and footer of the platform's e-mails.
struct EmailCustomization {
  std::optional<std::string> SenderName;  // at most 128 characters
  std::optional<std::string> Subject;     // at most 120 characters
  std::optional<EmailCustomizationAccountInformation> AccountInformationFields;
  std::optional<std::string> FooterHTML;  // sanitised; at most 8192 bytes
  std::optional<bool> ShowBackgroundImage;
  std::string RenderedFooterHTML;  // the footer e-mails use; never sent
  std::optional<EmailCustomizationAccountInformationValues> AccountInformationValues;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SenderName, R"(json:"sender_name,omitempty")");
    MV_FIELD(Subject, R"(json:"subject,omitempty")");
    MV_FIELD(AccountInformationFields, R"(json:"account_information_fields,omitempty")");
    MV_FIELD(FooterHTML, R"(json:"footer_html,omitempty")");
    MV_FIELD(ShowBackgroundImage, R"(json:"show_background_image,omitempty")");
    MV_FIELD(RenderedFooterHTML, R"(json:"-")");
    MV_FIELD(AccountInformationValues, R"(json:"account_information_values,omitempty")");
  }
};
// Checks the header texts and sanitises the footer in place; a rejected or
// blank footer is dropped and the default footer is rendered instead. An
// absent customisation passes.
Result<void> NormalizeAndValidate(EmailCustomization* c);

// The footer rendered when none (or a rejected one) is given.
const std::string& DefaultEmailFooterHTML();

struct AccountGeneralSettings {
  types::DataProtectionSection DataProtectionSection;
  SharingPolicyInfo SharingPolicy;
  std::optional<PasswordPolicyInfo> PasswordPolicy;
  std::optional<bool> EnableRequestForAccess;
  std::optional<bool> ProtectItemsByDefault;
  std::optional<types::EmailCustomization> EmailCustomization;
  std::optional<int64_t> AccountDefaultKeyItemID;
  std::optional<std::string> AccountDefaultKeyName;
  std::optional<std::string> InvalidCharacters;
  std::optional<bool> LockDefaultKey;
  UsageEventSetting ItemUsageEvent;
  UsageEventSetting AuthUsageEvent;
  types::DynamicSecretMaxTtl DynamicSecretMaxTtl;
  types::RotationSecretMaxInterval RotationSecretMaxInterval;
  AllowedIpSettings AllowedClientsIps;
  AllowedIpSettings AllowedTrustedGatewaysIps;
  types::AllowedClientType AllowedClientType;
  types::PasswordExpirationInfo PasswordExpirationInfo;
  std::optional<types::PasswordScoreSetting> PasswordScoreSetting;
  std::optional<AiInsightsSetting> AiInsights;
  std::optional<AiQuorumSetting> AiQuorum;
  std::optional<bool> EnableSearchHistory;
  std::optional<types::DefaultHomePage> DefaultHomePage;
  std::optional<bool> HidePersonalFolder;
  std::optional<PersonalFolderGlobalMappingSettings> PersonalFolderGlobalMapping;
  std::optional<bool> HideStaticPassword;
  std::optional<bool> HideSecretRevealCopy;
  std::optional<bool> AllowPasskeys;
  std::optional<bool> AllowAutoFill;
  std::optional<DefaultAuthMethodSettings> DefaultAuthMethod;
  ItemLockingSetting ItemLocking;
  std::optional<bool> RequireAuthMethodOwner;
  types::CertificateExpirationEventsSettings CertificateExpirationEvents;
  std::optional<int64_t> AccountFileBytesUsed;
  std::optional<std::vector<std::string>> EventForwarderAllowedEmailDomains;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DataProtectionSection, R"(json:"data_protection_section,omitempty")");
    MV_FIELD(SharingPolicy, R"(json:"sharing_policy,omitempty")");
    MV_FIELD(PasswordPolicy, R"(json:"password_policy,omitempty")");
    MV_FIELD(EnableRequestForAccess, R"(json:"enable_request_for_access,omitempty")");
    MV_FIELD(ProtectItemsByDefault, R"(json:"protect_items_by_default,omitempty")");
    MV_FIELD(EmailCustomization, R"(json:"email_customization,omitempty")");
    MV_FIELD(AccountDefaultKeyItemID, R"(json:"account_default_key_item_id,omitempty")");
    MV_FIELD(AccountDefaultKeyName, R"(json:"account_default_key_name,omitempty")");
    MV_FIELD(InvalidCharacters, R"(json:"invalid_characters,omitempty")");
    MV_FIELD(LockDefaultKey, R"(json:"lock_default_key,omitempty")");
    MV_FIELD(ItemUsageEvent, R"(json:"item_usage_event,omitempty")");
    MV_FIELD(AuthUsageEvent, R"(json:"auth_usage_event,omitempty")");
    MV_FIELD(DynamicSecretMaxTtl, R"(json:"dynamic_secret_max_ttl,omitempty")");
    MV_FIELD(RotationSecretMaxInterval, R"(json:"rotation_secret_max_interval")");
    MV_FIELD(AllowedClientsIps, R"(json:"allowed_clients_ips,omitempty")");
    MV_FIELD(AllowedTrustedGatewaysIps, R"(json:"allowed_gateways_ips,omitempty")");
    MV_FIELD(AllowedClientType, R"(json:"allowed_client_types,omitempty")");
    MV_FIELD(PasswordExpirationInfo, R"(json:"password_expiration_info,omitempty")");
    MV_FIELD(PasswordScoreSetting, R"(json:"password_score,omitempty")");
    MV_FIELD(AiInsights, R"(json:"ai_insights,omitempty")");
    MV_FIELD(AiQuorum, R"(json:"ai_quorum,omitempty")");
    MV_FIELD(EnableSearchHistory, R"(json:"enable_search_history,omitempty")");
    MV_FIELD(DefaultHomePage, R"(json:"default_home_page,omitempty")");
    MV_FIELD(HidePersonalFolder, R"(json:"hide_personal_folder,omitempty")");
    MV_FIELD(PersonalFolderGlobalMapping, R"(json:"personal_folder_global_mapping,omitempty")");
    MV_FIELD(HideStaticPassword, R"(json:"hide_static_password,omitempty")");
    MV_FIELD(HideSecretRevealCopy, R"(json:"hide_secret_reveal_copy,omitempty")");
    MV_FIELD(AllowPasskeys, R"(json:"allow_passkeys,omitempty")");
    MV_FIELD(AllowAutoFill, R"(json:"allow_auto_fill,omitempty")");
    MV_FIELD(DefaultAuthMethod, R"(json:"default_auth_method,omitempty")");
    MV_FIELD(ItemLocking, R"(json:"item_locking,omitempty")");
    MV_FIELD(RequireAuthMethodOwner, R"(json:"require_auth_method_owner,omitempty")");
    MV_FIELD(CertificateExpirationEvents, R"(json:"certificate_expiration_events,omitempty")");
    MV_FIELD(AccountFileBytesUsed, R"(json:"account_file_bytes_used,omitempty")");
    MV_FIELD(EventForwarderAllowedEmailDomains, R"(json:"event_forwarder_allowed_email_domains,omitempty")");
  }

  bool GetProtectItemsByDefault() const { return ProtectItemsByDefault.value_or(false); }
  bool GetRequireAuthMethodOwner() const { return RequireAuthMethodOwner.value_or(false); }
  int64_t GetAccountDefaultKeyID() const { return AccountDefaultKeyItemID.value_or(0); }
  bool ShouldLockDefaultKey() const {
    return LockDefaultKey.value_or(false) && AccountDefaultKeyItemID.value_or(0) != 0;
  }
  bool ShouldHidePersonalFolder() const { return HidePersonalFolder.value_or(false); }
  bool ShouldHideStaticPassword() const { return HideStaticPassword.value_or(false); }
  bool PersonalFolderGlobalMappingEnabled() const {
    return PersonalFolderGlobalMapping.has_value() && PersonalFolderGlobalMapping->Enable.value_or(false);
  }
  // Gives an absent AiQuorum an explicit disabled setting.
  void EnsureAiQuorum() {
    if (!AiQuorum) AiQuorum = AiQuorumSetting{};
  }

  // Checks an update (the receiver) against the settings now stored, in a
  // fixed order; the first error is returned. Normalised values (CIDR lists
  // without blanks, a lock TTL of 0 made 60, the e-mail customisation) are
  // written into the receiver even when a later check fails.
  Result<void> ValidateInput(const AccountGeneralSettings& stored);
};

// ---- e-mail header and footer checks ----

// The sanitised footer HTML and its plain text; two empty texts for a blank
// footer.
Result<std::pair<std::string, std::string>> SanitizeEmailCustomizationFooterHTML(std::string_view footer);
// Whether the text holds an address-like part (a scheme, "www.", "data:",
// "mailto:" or a host with a path).
bool ContainsURL(std::string_view text);
// ContainsURL, or a dotted domain name anywhere in the text.
bool ContainsURLLikeContent(std::string_view text);
// An absent or blank text passes; otherwise (trimmed) at most `limit`
// characters, one line, no control characters, no addresses.
Result<void> ValidateEmailHeaderText(std::string_view field, const std::optional<std::string>& text,
                                     size_t limit);
Result<void> ValidateEmailCustomizationFooterHTMLSize(std::string_view footer);

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in account_settings.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_ACCOUNT_SETTINGS_RECORDS(X)               \
  X(morvelin::types::DataProtectionSection)                      \
  X(morvelin::types::SharingPolicyInfo)                          \
  X(morvelin::types::UsageEventSetting)                          \
  X(morvelin::types::DynamicSecretMaxTtl)                        \
  X(morvelin::types::RotationSecretMaxInterval)                  \
  X(morvelin::types::AllowedIpSettings)                          \
  X(morvelin::types::AllowedClientType)                          \
  X(morvelin::types::AiInsightsSetting)                          \
  X(morvelin::types::AiQuorumSetting)                            \
  X(morvelin::types::DefaultHomePage)                            \
  X(morvelin::types::DefaultAuthMethodSettings)                  \
  X(morvelin::types::ItemLockingSetting)                         \
  X(morvelin::types::CertificateExpirationEventsSettings)        \
  X(morvelin::types::EmailCustomizationAccountInformation)       \
  X(morvelin::types::EmailCustomizationAccountInformationValues) \
  X(morvelin::types::EmailCustomization)                         \
  X(morvelin::types::AccountGeneralSettings)
MORVELIN_TYPES_ACCOUNT_SETTINGS_RECORDS(MORVELIN_REFLECT_EXTERN)
