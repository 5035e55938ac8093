// update-account-settings: the flags of the caller's account turned into at
// most four account updates, sent in the fixed order details, credential
// lifetimes, object versioning, general settings. Every record is built and
// checked before the first update goes out, so a bad value changes nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/morvelin_api/duz/records.h"
#include "infra/types/account_settings.h"

namespace morvelin::commands {

// The value of --invalid-characters that means "not given".
inline constexpr const char* kInvalidCharactersNotGiven = "notReceivedInvalidCharacter";
// The value of --default-key-name that goes back to the account's original key.
inline constexpr const char* kOriginalDefaultKeyName = "set-original-morvelin-default-key";

struct UpdateAccountDetailsParams {
  std::string CompanyName, Phone, Address, City, Country, PostalCode;
  void Reflect(reflect::Fields& f);
};

struct UpdateAccountCredsSettingsParams {
  int64_t JwtTtlDefault = 0, JwtTtlMin = 0, JwtTtlMax = 0;
  void Reflect(reflect::Fields& f);
};

struct UpdateAccountObjectVersionParams {
  std::string MaxVersions, ItemType, DefaultVersioning, ForceNewVersions;
  void Reflect(reflect::Fields& f);
};

struct UpdateAccountGeneralSettingsParams {
  std::string DpEnableClassicKeyProtection;
  std::string EnableItemSharing;
  std::string DefaultShareLinkTtl;
  client::PasswordPolicy PasswordPolicy;
  std::string ItemsDeletionProtection;
  std::string RequireAuthMethodOwner;
  std::string DefaultKeyName;
  std::string InvalidCharacters = kInvalidCharactersNotGiven;
  std::string LockDefaultKey;
  std::string UsageEventEnable;
  std::string UsageEventObjectType;
  int64_t UsageEventInterval = 0;
  std::string DynamicSecretMaxTtlEnable;
  int64_t DynamicSecretMaxTtl = 0;
  std::string MaxRotationIntervalEnable;
  int32_t MaxRotationInterval = 0;
  std::vector<std::string> BoundIps;
  std::string LockBoundIps;
  std::vector<std::string> GwBoundIps;
  std::string LockGwBoundIps;
  std::vector<std::string> AllowedClientTypes;
  std::string LockAllowedClientType;
  std::string EnablePasswordExpiration;
  std::string PasswordExpirationDays;
  std::string PasswordExpirationNotificationDays;
  std::string HidePersonalFolder;
  std::string HideStaticPassword;
  std::string EnableDefaultCertificateExpirationEvent;
  std::vector<std::string> DefaultCertificateExpirationNotificationDays;
  std::string EnableAiInsights;
  std::string EnableAiQuorum;
  std::vector<std::string> AllowedEmailDomains;
  std::string ItemLockingEnabled;
  std::optional<int64_t> LockMaxTtl;
  // The flag --allowed-email-domains was on the command line, with or
  // without a value (an empty list clears the setting); not a flag.
  bool allowedEmailDomainsGiven = false;
  void Reflect(reflect::Fields& f);
};

struct UpdateAccountSettingsParams : UpdateAccountDetailsParams,
                                     UpdateAccountCredsSettingsParams,
                                     UpdateAccountObjectVersionParams,
                                     UpdateAccountGeneralSettingsParams {
  void Reflect(reflect::Fields& f);
  // Every field at its default (step one of the checks).
  bool IsEmpty() const;
};

struct updateAccountSettingsOutput {
  bool Updated = false;
  void Reflect(reflect::DeferredFields auto& f) { f("Updated", Updated, R"(json:"updated")"); }
};

// The four records of one run; absent ones are not sent.
struct AccountSettingsUpdates {
  std::optional<duz::UpdateAccountDetails> details;
  std::optional<duz::UpdateAccountSystemAccessCredsSettings> lifetimes;
  std::optional<duz::UpdateAccountObjectVersionSettings> versioning;
  types::AccountGeneralSettings general;
};

// The object-version record of the flags; nullopt when none of the four
// versioning flags was given.
Result<std::optional<duz::UpdateAccountObjectVersionSettings>> buildObjectVersionSettings(
    const UpdateAccountObjectVersionParams& p);
// The general-settings record of the flags.
Result<types::AccountGeneralSettings> buildGeneralSettings(const UpdateAccountGeneralSettingsParams& p);
// All four records, each checked.
Result<AccountSettingsUpdates> buildAccountSettingsUpdates(const UpdateAccountSettingsParams& p);

// The domains of the --allowed-email-domains values, split at ",", trimmed,
// blanks dropped, order and case kept.
Result<std::vector<std::string>> parseAllowedEmailDomains(const std::vector<std::string>& values);
// One or more dot-separated labels of letters, digits and inner hyphens.
Result<void> validatePermissiveDomain(std::string_view domain);

struct updateAccountSettings : client::Command<updateAccountSettings>,
                               client::RunnerCommand,
                               client::PreRunner,
                               client::Outputter,
                               UpdateAccountSettingsParams,
                               client::Profile,
                               client::Cmd {
  std::optional<updateAccountSettingsOutput> out;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "update-account-settings"; }
  std::string Endpoint() const { return "update-account-settings"; }
  std::string Desc() const override {
    return "Update account settings. The operation is allowed only for admin user";
  }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
