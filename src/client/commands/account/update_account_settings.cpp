/*
 * Turns the flags of update-account-settings into up to four update records and sends them to the
 * platform. PreRun refuses empty or inconsistent input and notes whether the e-mail domain flag
 * was written. Run then has buildAccountSettingsUpdates check and convert everything before the
 * first request, and sends the records in a fixed order. Most flags are text, with empty meaning
 * "not given", so that an explicit false differs from silence; the small parsers return an empty
 * optional for that case and the builders then leave the field alone.
 */
#include "client/commands/account/update_account_settings.h"

#include <algorithm>
#include <array>
#include <utility>

#include "client/commands/common/util.h"
#include "core/strconv.h"
#include "infra/types/client_types.h"
#include "infra/types/tables.h"
#include "infra/types/text_ops.h"

namespace morvelin::commands {

namespace {

// Both limits are in minutes, the unit of the jwt-ttl flags: 720 is 12 hours.
constexpr int64_t kMinJwtTtl = 5;
constexpr int64_t kMaxJwtTtl = 720;
constexpr int64_t kMinMaxVersions = 1;
constexpr int64_t kMaxMaxVersions = 300;
constexpr int64_t kMinShareLinkTtl = 60;
constexpr int64_t kMaxShareLinkTtl = 43200;  // 30 days
// Used when the usage event is switched on without an interval. The two password defaults below
// work the same way for the expiration policy.
constexpr int64_t kDefaultUsageEventDays = 90;
constexpr int64_t kDefaultPasswordExpiryDays = 90;
constexpr int64_t kDefaultPasswordNotificationDays = 14;
constexpr int64_t kSecondsPerDay = 86400;

using GS = types::AccountGeneralSettings;
using GP = UpdateAccountGeneralSettingsParams;

// A true/false text flag of the general settings that sets one switch.
struct BoolTextFlag {
  // A pointer to the member, so one table serves two loops: buildGeneralSettings reads and applies
  // each flag through it, and IsEmpty tests the same flags. A switch added as a row is covered by
  // both.
  std::string GP::*value;
  void (*apply)(GS&, bool);
  const char* invalid;  // the message of a value that is no boolean
};

// In the order the record is filled.
const std::array<BoolTextFlag, 11>& boolTextFlags() {
  // The size is written by hand. More rows than 11 do not compile, but a size larger than the
  // number of rows would leave null entries that both loops dereference, so change the two
  // together.
  static const std::array<BoolTextFlag, 11> table{{
      {&GP::DpEnableClassicKeyProtection,
       [](GS& s, bool v) { s.DataProtectionSection.EnableClassicKeyProtection = v; },
       "failed to parse dp-enable-classic-key-protection"},
      {&GP::ItemsDeletionProtection, [](GS& s, bool v) { s.ProtectItemsByDefault = v; },
       "error: items-deletion-protection is invalid. Should be true or false"},
      {&GP::RequireAuthMethodOwner, [](GS& s, bool v) { s.RequireAuthMethodOwner = v; },
       "error: require-auth-method-owner is invalid. Should be true or false"},
      {&GP::LockDefaultKey, [](GS& s, bool v) { s.LockDefaultKey = v; },
       "error: lock-default-key is invalid. Should be true or false"},
      {&GP::EnablePasswordExpiration, [](GS& s, bool v) { s.PasswordExpirationInfo.Enable = v; },
       "error: enable-password-expiration is invalid. Should be true or false"},
      {&GP::EnableItemSharing, [](GS& s, bool v) { s.SharingPolicy.Enable = v; },
       "error: enable-item-sharing is invalid. Should be true or false"},
      {&GP::HidePersonalFolder, [](GS& s, bool v) { s.HidePersonalFolder = v; },
       "error: hide-personal-folder is invalid. Should be true or false"},
      {&GP::HideStaticPassword, [](GS& s, bool v) { s.HideStaticPassword = v; },
       "error: hide-static-password is invalid. Should be true or false"},
      {&GP::ItemLockingEnabled, [](GS& s, bool v) { s.ItemLocking.Enable = v; },
       "error: item-locking-enabled is invalid. Should be true or false"},
      {&GP::EnableAiInsights, [](GS& s, bool v) { s.AiInsights = types::AiInsightsSetting{.Enable = v}; },
       "error: enable-ai-insights is invalid. Should be true or false"},
      {&GP::EnableAiQuorum, [](GS& s, bool v) { s.AiQuorum = types::AiQuorumSetting{.Enable = v}; },
       "error: enable-ai-quorum is invalid. Should be true or false"},
  }};
  return table;
}

// A given true/false text; nullopt when empty.
Result<std::optional<bool>> boolText(const std::string& value, const char* invalid) {
  // An empty optional is not false: callers skip the setting altogether for it, whereas a parsed
  // false is stored and sent.
  if (value.empty()) return std::optional<bool>();
  auto b = strconv::ParseBool(value);
  // The parser's own error is replaced by the caller's message, which names the flag.
  if (!b) return Fail(Error(invalid));
  return std::optional<bool>(*b);
}

// A whole-number text within [lo, hi]; nullopt when empty.
Result<std::optional<int64_t>> boundedNumber(const std::string& value, const char* unparsable, int64_t lo,
                                             int64_t hi, const std::string& outOfRange) {
  // Both bounds are inclusive. With 30 and 365, "30" and "365" pass, "366" gives the out-of-range
  // message and "abc" the unparsable one; an empty text passes as "not given".
  if (value.empty()) return std::optional<int64_t>();
  auto n = strconv::ParseInt(value, 10, 64);
  if (!n) return Fail(Error(unparsable));
  if (*n < lo || *n > hi) return Fail(Error(outOfRange));
  return std::optional<int64_t>(*n);
}

// The three lifetimes come as a set. All zero means none was given; if just one is set, another is
// 0 and breaks the range or the order, so the call is refused.
Result<void> checkJwtTtls(const UpdateAccountCredsSettingsParams& p) {
  if (p.JwtTtlDefault == 0 && p.JwtTtlMin == 0 && p.JwtTtlMax == 0) return {};
  // Checking the lower limit on the minimum and the upper limit on the maximum is enough, as min
  // <= default <= max bounds the rest. 10, 60, 120 passes; 10, 5, 120 fails because the default
  // lies below the minimum.
  if (p.JwtTtlMin < kMinJwtTtl || p.JwtTtlMax > kMaxJwtTtl || p.JwtTtlMin > p.JwtTtlDefault ||
      p.JwtTtlDefault > p.JwtTtlMax) {
    return Fail("invalid system access creds settings. valid ttl range is [{}, {}] while max >= default >= min",
                kMinJwtTtl, kMaxJwtTtl);
  }
  return {};
}

// The comma-joined blocks and the lock of one allow list.
Result<void> updateAuthCIDR(const std::vector<std::string>& blocks, const std::string& lock,
                            types::AllowedIpSettings& out) {
  // An empty list leaves the stored text unset, so the lock can be given without touching the
  // blocks.
  if (!blocks.empty()) {
    std::string joined;
    // Puts the comma before every element but the first: "a" and "b" become "a,b".
    for (size_t i = 0; i < blocks.size(); ++i) joined += (i ? "," : "") + blocks[i];
    out.CIDRWhitelist = std::move(joined);
  }
  MORVELIN_TRY(locked, boolText(lock, "error: bound-ips-lock/gw-bound-ips-lock param should be true or false"));
  if (locked) out.Lock = *locked;
  return {};
}

Result<void> updateUsageEventSetting(const GP& p, GS& s) {
  MORVELIN_TRY(enable, boolText(p.UsageEventEnable, "error: usage-event-enable is invalid. Should be true or false"));
  // Without the enable flag the object type and the interval are not looked at, and nothing is
  // recorded.
  if (!enable) return {};
  int64_t interval = 0;
  // Switched on, an interval of 0 becomes 90 days and 30 stays 30. Switched off, the interval is
  // recorded as 0 whatever was given.
  if (*enable) interval = p.UsageEventInterval == 0 ? kDefaultUsageEventDays : p.UsageEventInterval;
  types::UsageEventSetting setting;
  setting.Enable = *enable;
  setting.IntervalByDays = interval;
  // One call sets the event for one kind of object, and the other kind's record stays unset. The
  // type is needed for switching off as well, since it selects the record.
  if (p.UsageEventObjectType == "auth") {
    s.AuthUsageEvent = setting;
  } else if (p.UsageEventObjectType == "item") {
    s.ItemUsageEvent = setting;
  } else {
    return Fail(Error("error: usage-event-object-type is invalid. Should be auth or secert"));
  }
  return {};
}

Result<void> updateAllowedClientType(const GP& p, GS& s) {
  const std::vector<std::string>& given = p.AllowedClientTypes;
  // The given types are checked before they are stored, and the list is stored even when no lock
  // flag follows.
  MORVELIN_TRY_VOID(types::ValidateClientTypes(given, "", false));
  s.AllowedClientType.ClientTypes = given;
  MORVELIN_TRY(lock, boolText(p.LockAllowedClientType, "error: allowed-client-type-lock param should be true or false"));
  if (!lock) return {};
  // Locking has to pass an extra check of the given list; unlocking skips it. The check's message
  // is lower-cased to fit behind the "error: " prefix.
  if (*lock) {
    if (auto r = types::ValidateMinimulAccountSettingsAllowedClientType(given, true); !r)
      return Fail("error: {}", types::textops::ToLower(r.error().Message()));
  }
  s.AllowedClientType.Lock = *lock;
  return {};
}

Result<void> updateCertificateNotificationDefault(const GP& p, GS& s) {
  MORVELIN_TRY(enable, boolText(p.EnableDefaultCertificateExpirationEvent,
                                "error: enable-default-certificate-expiration-event is invalid. Should be true or false"));
  if (!enable) return {};
  s.CertificateExpirationEvents.Enable = *enable;
  // The list is emptied for both answers, so switching off sends no days, and switching on sends
  // exactly the ones given in this call.
  s.CertificateExpirationEvents.ExpirationEventsList.clear();
  if (!*enable) return {};
  // Runs before any day is converted, so a bad list is refused as a whole.
  MORVELIN_TRY_VOID(validateExpirationEventsInDays(p.DefaultCertificateExpirationNotificationDays));
  for (const auto& d : p.DefaultCertificateExpirationNotificationDays) {
    MORVELIN_TRY(days, strconv::ParseInt(d, 10, 64));
    // The record counts in seconds: "30" becomes 30 * 86400 = 2592000.
    s.CertificateExpirationEvents.ExpirationEventsList.push_back({.SecondsBefore = days * kSecondsPerDay});
  }
  return {};
}

// Accepts lower case only, so the text must be lower-cased first, as validatePermissiveDomain
// does.
bool isLabelChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

// ---- flags -----------------------------------------------------------------------

void UpdateAccountDetailsParams::Reflect(reflect::Fields& f) {
  f("CompanyName", CompanyName, R"x(cli:"company-name" usage:"Company name" json:"company-name")x");
  f("Phone", Phone, R"x(cli:"phone" usage:"Phone number" json:"phone")x");
  f("Address", Address, R"x(cli:"address" usage:"Address" json:"address")x");
  f("City", City, R"x(cli:"city" usage:"City" json:"city")x");
  f("Country", Country, R"x(cli:"country" usage:"Country" json:"country")x");
  f("PostalCode", PostalCode, R"x(cli:"postal-code" usage:"Postal code" json:"postal-code")x");
}

void UpdateAccountCredsSettingsParams::Reflect(reflect::Fields& f) {
  // The lifetimes are plain numbers without a default in the tag; 0 stands for "not given" in
  // checkJwtTtls, IsEmpty and buildAccountSettingsUpdates.
  f("JwtTtlDefault", JwtTtlDefault,
    R"x(cli:"jwt-ttl-default" usage:"Default ttl (in minutes) of the JWT credentials that auth methods issue" json:"jwt-ttl-default")x");
  f("JwtTtlMin", JwtTtlMin,
    R"x(cli:"jwt-ttl-min" usage:"Minimum ttl (in minutes) that an auth method may set" json:"jwt-ttl-min")x");
  f("JwtTtlMax", JwtTtlMax,
    R"x(cli:"jwt-ttl-max" usage:"Maximum ttl (in minutes) that an auth method may set" json:"jwt-ttl-max")x");
}

void UpdateAccountObjectVersionParams::Reflect(reflect::Fields& f) {
  f("MaxVersions", MaxVersions,
    R"x(cli:"max-versions" usage:"Max versions kept for the item type, 1 to 300 (the oldest versions beyond it are deleted)" json:"max-versions")x");
  f("ItemType", ItemType,
    R"x(cli:"item-type" usage:"The object type that max-versions applies to [target/static_secret/rotated_secret]" json:"item-type")x");
  f("DefaultVersioning", DefaultVersioning,
    R"x(cli:"default-versioning" usage:"Create new versions by default [true/false]" json:"default-versioning")x");
  f("ForceNewVersions", ForceNewVersions,
    R"x(cli:"force-new-versions" usage:"Every update creates a new version [true/false]" json:"force-new-versions")x");
}

void UpdateAccountGeneralSettingsParams::Reflect(reflect::Fields& f) {
  f("DpEnableClassicKeyProtection", DpEnableClassicKeyProtection,
    R"x(cli:"dp-enable-classic-key-protection" usage:"Protect items with classic keys [true/false]" json:"dp-enable-classic-key-protection")x");
  f("EnableItemSharing", EnableItemSharing,
    R"x(cli:"enable-item-sharing" usage:"Enable sharing of items [true/false]" json:"enable-item-sharing")x");
  // The command-line name and the JSON name of this flag differ, so a caller that sends JSON must
  // use the second. The value is in minutes under both.
  f("DefaultShareLinkTtl", DefaultShareLinkTtl,
    R"x(cli:"default-sharing-link-ttl" usage:"Default ttl (in minutes) of a sharing link" json:"default-share-link-ttl-minutes")x");
  f.Embed("PasswordPolicy", PasswordPolicy);
  f("ItemsDeletionProtection", ItemsDeletionProtection,
    R"x(cli:"items-deletion-protection" usage:"Protect newly created items from deletion by default [true/false]" json:"items-deletion-protection")x");
  f("RequireAuthMethodOwner", RequireAuthMethodOwner,
    R"x(cli:"require-auth-method-owner" usage:"Require an owner when auth methods are created or updated [true/false]" json:"require-auth-method-owner")x");
  f("DefaultKeyName", DefaultKeyName,
    R"x(cli:"default-key-name" usage:"The name of the key that becomes the account's default protection key ('set-original-morvelin-default-key' reverts to the original default key)" json:"default-key-name")x");
  // The default text stands for "flag not given". An empty value therefore remains a real setting
  // and is not mistaken for silence.
  f("InvalidCharacters", InvalidCharacters,
    R"x(cli:"invalid-characters" dft:"notReceivedInvalidCharacter" usage:"Characters that may not be used in names of items, targets, roles, auth methods and event forwarders" json:"invalid-characters")x");
  f("LockDefaultKey", LockDefaultKey,
    R"x(cli:"lock-default-key" usage:"Users may not choose another protection key than the default [true/false]" json:"lock-default-key")x");
  f("UsageEventEnable", UsageEventEnable,
    R"x(cli:"usage-event-enable" usage:"Send events for objects that were not used or changed [true/false]" json:"usage-event-enable")x");
  f("UsageEventObjectType", UsageEventObjectType,
    R"x(cli:"usage-event-object-type" usage:"The objects the usage event applies to [auth/item]" json:"usage-event-object-type")x");
  f("UsageEventInterval", UsageEventInterval,
    R"x(cli:"usage-event-interval" dft:"0" usage:"Interval (in days) of the usage event" json:"usage-event-interval")x");
  f("DynamicSecretMaxTtlEnable", DynamicSecretMaxTtlEnable,
    R"x(cli:"dynamic-secret-max-ttl-enable" usage:"Set a maximum ttl for dynamic secrets [true/false]" json:"dynamic-secret-max-ttl-enable")x");
  f("DynamicSecretMaxTtl", DynamicSecretMaxTtl,
    R"x(cli:"dynamic-secret-max-ttl" dft:"0" usage:"The maximum ttl (in minutes) of dynamic secrets" json:"dynamic-secret-max-ttl")x");
  f("MaxRotationIntervalEnable", MaxRotationIntervalEnable,
    R"x(cli:"max-rotation-interval-enable" usage:"Set a maximum auto-rotation interval for rotated secrets [true/false]" json:"max-rotation-interval-enable")x");
  f("MaxRotationInterval", MaxRotationInterval,
    R"x(cli:"max-rotation-interval" dft:"0" usage:"The maximum auto-rotation interval (in days) of rotated secrets" json:"max-rotation-interval")x");
  f("BoundIps", BoundIps,
    R"x(cli:"bound-ips" usage:"A CIDR block allowed to authenticate (repeatable)" json:"bound-ips")x");
  f("LockBoundIps", LockBoundIps,
    R"x(cli:"lock-bound-ips" usage:"Lock the allowed CIDR blocks account-wide [true/false]" json:"lock-bound-ips")x");
  f("GwBoundIps", GwBoundIps,
    R"x(cli:"gw-bound-ips" usage:"A CIDR block that acts as a trusted gateway (repeatable)" json:"gw-bound-ips")x");
  f("LockGwBoundIps", LockGwBoundIps,
    R"x(cli:"lock-gw-bound-ips" usage:"Lock the trusted-gateway CIDR blocks [true/false]" json:"lock-gw-bound-ips")x");
  f("AllowedClientTypes", AllowedClientTypes,
    R"x(cli:"allowed-client-type" usage:"A client type allowed to authenticate [cli/ui/gateway-admin/sdk/mobile/extension] (repeatable)" json:"allowed-client-type")x");
  f("LockAllowedClientType", LockAllowedClientType,
    R"x(cli:"lock-allowed-client-type" usage:"Lock the allowed client types [true/false]" json:"lock-allowed-client-type")x");
  f("EnablePasswordExpiration", EnablePasswordExpiration,
    R"x(cli:"enable-password-expiration" usage:"Enable the password expiration policy [true/false]" json:"enable-password-expiration")x");
  f("PasswordExpirationDays", PasswordExpirationDays,
    R"x(cli:"password-expiration-days" usage:"Days a password stays valid, 30 to 365" json:"password-expiration-days")x");
  f("PasswordExpirationNotificationDays", PasswordExpirationNotificationDays,
    R"x(cli:"password-expiration-notification-days" usage:"Days before the password expires at which the user is told, 1 to 30" json:"password-expiration-notification-days")x");
  f("HidePersonalFolder", HidePersonalFolder,
    R"x(cli:"hide-personal-folder" usage:"Hide the personal folder [true/false]" json:"hide-personal-folder")x");
  f("HideStaticPassword", HideStaticPassword,
    R"x(cli:"hide-static-password" usage:"Hide the password type of static secrets [true/false]" json:"hide-static-password")x");
  f("EnableDefaultCertificateExpirationEvent", EnableDefaultCertificateExpirationEvent,
    R"x(cli:"enable-default-certificate-expiration-event" usage:"Enable the default certificate expiration notifications [true/false]" json:"enable-default-certificate-expiration-event")x");
  f("DefaultCertificateExpirationNotificationDays", DefaultCertificateExpirationNotificationDays,
    R"x(cli:"default-certificate-expiration-notification-days" usage:"Days before a certificate expires at which to notify, one value per flag" json:"default-certificate-expiration-notification-days")x");
  f("EnableAiInsights", EnableAiInsights,
    R"x(cli:"enable-ai-insights" usage:"Enable AI insights [true/false]" json:"enable-ai-insights")x");
  f("EnableAiQuorum", EnableAiQuorum,
    R"x(cli:"enable-ai-quorum" usage:"Enable AI quorum checks account-wide [true/false]" json:"enable-ai-quorum")x");
  // An empty value leaves no domain in the list, so the list alone cannot express "clear it".
  // PreRun records the flag's presence in allowedEmailDomainsGiven for that purpose.
  f("AllowedEmailDomains", AllowedEmailDomains,
    R"x(cli:"allowed-email-domains" usage:"Domains to which items may be shared by e-mail (comma-separated or repeated; an empty value clears the list)" json:"allowed-email-domains")x");
  f("ItemLockingEnabled", ItemLockingEnabled,
    R"x(cli:"item-locking-enabled" usage:"Enable item locking [true/false]" json:"item-locking-enabled")x");
  f("LockMaxTtl", LockMaxTtl,
    R"x(cli:"lock-max-ttl" usage:"Maximum ttl (in minutes) of item and target locks, 1 to 2880" json:"lock-max-ttl")x");
}

void UpdateAccountSettingsParams::Reflect(reflect::Fields& f) {
  f.Embed("UpdateAccountDetailsParams", static_cast<UpdateAccountDetailsParams&>(*this));
  f.Embed("UpdateAccountCredsSettingsParams", static_cast<UpdateAccountCredsSettingsParams&>(*this));
  f.Embed("UpdateAccountObjectVersionParams", static_cast<UpdateAccountObjectVersionParams&>(*this));
  f.Embed("UpdateAccountGeneralSettingsParams", static_cast<UpdateAccountGeneralSettingsParams&>(*this));
}

// PreRun refuses the call when this returns true. The table flags are covered by the loop, but the
// others are listed by hand: a new field missing here would make a call that sets nothing else
// fail as if no setting were given.
bool UpdateAccountSettingsParams::IsEmpty() const {
  const auto& d = static_cast<const UpdateAccountDetailsParams&>(*this);
  const auto& v = static_cast<const UpdateAccountObjectVersionParams&>(*this);
  const auto& g = static_cast<const GP&>(*this);
  const bool detailsEmpty = d.CompanyName.empty() && d.Phone.empty() && d.Address.empty() && d.City.empty() &&
                            d.Country.empty() && d.PostalCode.empty();
  const bool versionsEmpty =
      v.MaxVersions.empty() && v.ItemType.empty() && v.DefaultVersioning.empty() && v.ForceNewVersions.empty();
  for (const auto& b : boolTextFlags())
    if (!(g.*b.value).empty()) return false;
  // Emptiness has several forms here: empty text or list, 0 for the numbers, the "not given" text
  // for invalid characters, and an unset optional for the lock ttl. For the last, a given 0
  // therefore counts as set.
  return detailsEmpty && versionsEmpty && JwtTtlDefault == 0 && JwtTtlMin == 0 && JwtTtlMax == 0 &&
         g.DefaultShareLinkTtl.empty() && g.PasswordPolicy.IsEmpty() && g.DefaultKeyName.empty() &&
         g.InvalidCharacters == kInvalidCharactersNotGiven && g.UsageEventEnable.empty() &&
         g.UsageEventObjectType.empty() && g.UsageEventInterval == 0 && g.DynamicSecretMaxTtlEnable.empty() &&
         g.DynamicSecretMaxTtl == 0 && g.MaxRotationIntervalEnable.empty() && g.MaxRotationInterval == 0 &&
         g.BoundIps.empty() && g.LockBoundIps.empty() && g.GwBoundIps.empty() && g.LockGwBoundIps.empty() &&
         g.AllowedClientTypes.empty() && g.LockAllowedClientType.empty() && g.PasswordExpirationDays.empty() &&
         g.PasswordExpirationNotificationDays.empty() && g.EnableDefaultCertificateExpirationEvent.empty() &&
         g.DefaultCertificateExpirationNotificationDays.empty() && g.AllowedEmailDomains.empty() && !g.LockMaxTtl;
}

void updateAccountSettings::Reflect(reflect::Fields& f) {
  f.Embed("UpdateAccountSettingsParams", static_cast<UpdateAccountSettingsParams&>(*this));
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

// ---- domains -----------------------------------------------------------------------

Result<void> validatePermissiveDomain(std::string_view domain) {
  // Works on a trimmed, lower-case copy, so "Example.COM" passes although isLabelChar accepts no
  // capitals. The caller's text is not changed.
  const std::string d = types::textops::ToLower(types::textops::TrimSpace(domain));
  if (d.empty()) return Fail(Error("empty domain"));
  // The longest name accepted has 253 characters.
  if (d.size() >= 254) return Fail(Error("domain too long"));
  for (std::string_view label : types::textops::Split(d, ".")) {
    // The emptiness test must stay first: front() and back() are undefined on an empty view, and
    // && stops before them. It also refuses "a..b" and a trailing dot. A single label such as
    // "localhost" passes, as no dot is required.
    const bool ok = !label.empty() && label.size() <= 63 &&
                    std::all_of(label.begin(), label.end(), isLabelChar) && label.front() != '-' &&
                    label.back() != '-';
    if (!ok) return Fail(Error("invalid domain format"));
  }
  return {};
}

Result<std::vector<std::string>> parseAllowedEmailDomains(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    // Each value may itself be a comma-separated list, so repeated flags and one joined flag give
    // the same result, in the order written.
    for (std::string_view piece : types::textops::Split(v, ",")) {
      const std::string_view trimmed = types::textops::TrimSpace(piece);
      // Empty pieces are skipped, not refused: "a.example,,b.example" gives two domains, and a
      // lone empty value gives an empty list.
      if (trimmed.empty()) continue;
      if (auto r = validatePermissiveDomain(trimmed); !r)
        return Fail(Wrapf(r.error(), "invalid domain '{}': {}", std::string(trimmed)));
      // Copies the view into a string of its own. The domain is kept in the letter case it was
      // written in, and duplicates are kept too.
      out.emplace_back(trimmed);
    }
  }
  return out;
}

// ---- records -------------------------------------------------------------------------

Result<std::optional<duz::UpdateAccountObjectVersionSettings>> buildObjectVersionSettings(
    const UpdateAccountObjectVersionParams& p) {
  using Out = std::optional<duz::UpdateAccountObjectVersionSettings>;
  // With no version flag given the result is an empty optional, and Run then sends no version
  // update.
  if (p.MaxVersions.empty() && p.ItemType.empty() && p.DefaultVersioning.empty() && p.ForceNewVersions.empty())
    return Out();
  duz::UpdateAccountObjectVersionSettings in;
  MORVELIN_TRY(byDefault,
               boolText(p.DefaultVersioning, "error: create-version-by-default is invalid. Should be true or false"));
  // The optional is passed on as it is, so the record can tell "not given" from false.
  in.CreateNewVersionByDefault = byDefault;
  MORVELIN_TRY(force, boolText(p.ForceNewVersions, "error: force-new-versions is invalid. Should be true or false"));
  in.ForceNewVersion = force;
  // Both flags must be true in the same call. Forcing with default-versioning absent is refused
  // just like forcing with it set to false, because the account's current setting is not read
  // here.
  if (force.value_or(false) && !byDefault.value_or(false))
    return Fail(Error("error: in order to force new versions, default-versioning must be enabled"));
  if (!p.MaxVersions.empty()) {
    // The type is checked before the number, so when both are wrong the type is reported.
    if (!types::VersionSettingsObjectTypes().contains(p.ItemType))
      return Fail("error: object type is invalid. valid types: [noti_forwarder target static_secret rotated_secret]");
    auto n = strconv::ParseInt(p.MaxVersions, 10, 64);
    // Text that is no number and a number outside 1 to 300 share one message; "0" and "301" both
    // fail. The || order matters, as *n may be read only after a successful parse.
    if (!n || *n < kMinMaxVersions || *n > kMaxMaxVersions)
      return Fail("error: max versions is invalid. Should be in range [{}, {}]", kMinMaxVersions, kMaxMaxVersions);
    // One call carries the limit of a single item type.
    in.ObjectSettingsMap[p.ItemType] = types::ObjectVersionSettings{.MaxVersions = *n};
  }
  return Out(std::move(in));
}

// Starts from a blank record and fills in what was given, so an untouched field keeps its initial
// state. The first bad value ends the whole build with its error, and no partly filled record gets
// out.
Result<types::AccountGeneralSettings> buildGeneralSettings(const GP& p) {
  GS s;
  // Has to run before the password section, which reads the enable switch that this loop stores.
  for (const auto& b : boolTextFlags()) {
    MORVELIN_TRY(v, boolText(p.*b.value, b.invalid));
    if (v) b.apply(s, *v);
  }
  if (!p.PasswordPolicy.IsEmpty()) {
    MORVELIN_TRY(policy, p.PasswordPolicy.GetPasswordPolicy(true, client::kMaxPasswordPolicyLength));
    s.PasswordPolicy = std::move(policy);
  }
  // The reserved name kOriginalDefaultKeyName asks for a return to the original key, so it is not
  // stored as if it were the name of a key.
  if (!p.DefaultKeyName.empty())
    s.AccountDefaultKeyName = p.DefaultKeyName == kOriginalDefaultKeyName ? "" : p.DefaultKeyName;
  if (p.InvalidCharacters != kInvalidCharactersNotGiven) s.InvalidCharacters = p.InvalidCharacters;

  // True only if this very call switches the policy on; it does not tell whether the account
  // already has it enabled.
  const bool expiryEnabled = s.PasswordExpirationInfo.Enable.value_or(false);
  MORVELIN_TRY(expireDays, boundedNumber(p.PasswordExpirationDays, "failed to parse password-expiration-days", 30,
                                         365, "password-expiration-days must be between 30 and 365 days"));
  // A given number is stored whether or not the policy is switched on here. The default is used
  // just when the call enables the policy without a number: enabling alone gives 90 days and a
  // notice 14 days ahead, while a value of 60 alone stores 60 and no default.
  if (expireDays) {
    s.PasswordExpirationInfo.DaysBeforeExpire = *expireDays;
  } else if (expiryEnabled) {
    s.PasswordExpirationInfo.DaysBeforeExpire = kDefaultPasswordExpiryDays;
  }
  MORVELIN_TRY(noticeDays,
               boundedNumber(p.PasswordExpirationNotificationDays,
                             "failed to parse password-expiration-notification-days", 1, 30,
                             "password-expiration-notification-days must be between 1 and 30 days"));
  if (noticeDays) {
    s.PasswordExpirationInfo.DaysBeforeNotification = *noticeDays;
  } else if (expiryEnabled) {
    s.PasswordExpirationInfo.DaysBeforeNotification = kDefaultPasswordNotificationDays;
  }

  MORVELIN_TRY(linkTtl,
               boundedNumber(p.DefaultShareLinkTtl, "failed to parse default-sharing-link-ttl", kMinShareLinkTtl,
                             kMaxShareLinkTtl,
                             fmt::format("default-sharing-link-ttl must be between 60 minutes to 30 days ({} minutes)",
                                         kMaxShareLinkTtl)));
  if (linkTtl) s.SharingPolicy.DefaultShareLinkTTL = *linkTtl;
  // The second condition lets an empty list through when the flag was written, which clears the
  // stored domains. Without it, clearing would look the same as not giving the flag.
  if (!p.AllowedEmailDomains.empty() || p.allowedEmailDomainsGiven) {
    MORVELIN_TRY(domains, parseAllowedEmailDomains(p.AllowedEmailDomains));
    s.SharingPolicy.AllowedEmailDomains = std::move(domains);
  }
  // Checked here as well as in PreRun, so the builder's result does not depend on PreRun having
  // been called.
  if (p.LockMaxTtl) {
    MORVELIN_TRY_VOID(duz::ValidateLockTTLBounds(*p.LockMaxTtl));
    s.ItemLocking.MaxLockTtlMins = *p.LockMaxTtl;
  }

  MORVELIN_TRY_VOID(updateUsageEventSetting(p, s));
  MORVELIN_TRY(dynamicTtl, boolText(p.DynamicSecretMaxTtlEnable,
                                    "error: dynamic-secret-max-ttl-enable is invalid. Should be true or false"));
  if (dynamicTtl) {
    // Switching off records the switch alone and ignores a number given with it; switching on
    // records both. The rotation interval below follows the same pattern, in days instead of
    // minutes.
    s.DynamicSecretMaxTtl.Enable = *dynamicTtl;
    if (*dynamicTtl) s.DynamicSecretMaxTtl.MaxTtlByMinutes = p.DynamicSecretMaxTtl;
  }
  MORVELIN_TRY(rotation, boolText(p.MaxRotationIntervalEnable,
                                  "error: max-rotation-interval-enable is invalid. Should be true or false"));
  if (rotation) {
    s.RotationSecretMaxInterval.Enable = *rotation;
    if (*rotation) s.RotationSecretMaxInterval.MaxIntervalByDays = p.MaxRotationInterval;
  }
  // The client and gateway lists go through the same function into separate records, so neither
  // call affects the other list.
  MORVELIN_TRY_VOID(updateAuthCIDR(p.BoundIps, p.LockBoundIps, s.AllowedClientsIps));
  MORVELIN_TRY_VOID(updateAuthCIDR(p.GwBoundIps, p.LockGwBoundIps, s.AllowedTrustedGatewaysIps));
  MORVELIN_TRY_VOID(updateAllowedClientType(p, s));
  MORVELIN_TRY_VOID(updateCertificateNotificationDefault(p, s));
  return s;
}

Result<AccountSettingsUpdates> buildAccountSettingsUpdates(const UpdateAccountSettingsParams& p) {
  AccountSettingsUpdates u;
  const auto& d = static_cast<const UpdateAccountDetailsParams&>(p);
  // One given field is enough to create the record, which is then filled from all six. Fields that
  // were not given go into it as empty text.
  if (!(d.CompanyName.empty() && d.Phone.empty() && d.Address.empty() && d.City.empty() && d.Country.empty() &&
        d.PostalCode.empty())) {
    duz::UpdateAccountDetails details;
    details.CustomerFullAddress.Country = d.Country;
    details.CustomerFullAddress.City = d.City;
    details.CustomerFullAddress.PostalCode = d.PostalCode;
    details.CustomerFullAddress.Street = d.Address;
    // The platform keeps an account's company name as its customer name.
    details.CustomerName = d.CompanyName;
    details.PhoneNumber = d.Phone;
    u.details = std::move(details);
  }
  MORVELIN_TRY_VOID(checkJwtTtls(p));
  // All three zero has just passed checkJwtTtls as "not given", so this test keeps such a call
  // from sending a lifetimes record.
  if (p.JwtTtlDefault != 0 || p.JwtTtlMin != 0 || p.JwtTtlMax != 0) {
    duz::UpdateAccountSystemAccessCredsSettings lifetimes;
    lifetimes.Settings.JwtTtlDefault = p.JwtTtlDefault;
    lifetimes.Settings.JwtTtlMaximum = p.JwtTtlMax;
    lifetimes.Settings.JwtTtlMinimum = p.JwtTtlMin;
    u.lifetimes = lifetimes;
  }
  MORVELIN_TRY(versioning, buildObjectVersionSettings(p));
  u.versioning = std::move(versioning);
  // Unlike the other three parts, the general record is not optional: it is built on every call,
  // even if no general flag was given.
  MORVELIN_TRY(general, buildGeneralSettings(p));
  u.general = std::move(general);
  return u;
}

// ---- the command -----------------------------------------------------------------------

Result<void> updateAccountSettings::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  // Comes first so that a call without settings gets this message and not one from a later check.
  if (IsEmpty()) return Fail(Error("error: no settings were set"));
  MORVELIN_TRY_VOID(checkJwtTtls(*this));
  // A version limit applies to one item type, so it has no meaning without the type.
  if (!MaxVersions.empty() && ItemType.empty()) return Fail(Error("error: object type is missing"));
  // The interval defaults to 0, so switching the limit on with "true" and no number stops here.
  // The ttl of dynamic secrets is treated likewise below.
  if (MaxRotationIntervalEnable == "true" && MaxRotationInterval < 1)
    return Fail(Error("max rotation interval must be greater than 0"));
  if (DynamicSecretMaxTtlEnable == "true" && DynamicSecretMaxTtl <= 0)
    return Fail(Error("dynamic secret max ttl must be greater than 0"));
  if (LockMaxTtl) MORVELIN_TRY_VOID(duz::ValidateLockTTLBounds(*LockMaxTtl));
  MORVELIN_TRY_VOID(validateExpirationEventsInDays(DefaultCertificateExpirationNotificationDays));
  auto& capital = PasswordPolicy.withoutLength;
  // The V2 form of the flag, when given, overrides the older field. This must happen before Run,
  // since the password policy is built from these fields there.
  if (capital.UseCapitalLettersV2) capital.UseCapitalLetters = *capital.UseCapitalLettersV2;
  // Looks at the arguments as they were typed, because the parsed list does not show whether the
  // flag was written with an empty value.
  for (const auto& arg : fctx.NativeArgs()) {
    // Matches the bare flag and the form with "=". Testing for the prefix without "=" would also
    // catch any longer flag name that begins the same way.
    if (arg == "--allowed-email-domains" || arg.starts_with("--allowed-email-domains=")) {
      allowedEmailDomainsGiven = true;
      break;
    }
  }
  return {};
}

client::RunResult updateAccountSettings::Run(const client::RunContext&, sdk::Client* client, bool) {
  // Everything is checked before the first update, so that a bad value
  // leaves the account as it was.
  MORVELIN_TRY(u, buildAccountSettingsUpdates(*this));
  // The updates are separate requests, sent in the order details, lifetimes, versioning, general.
  // The first failure ends the run with a message naming its part; updates already accepted by
  // then are not rolled back.
  if (u.details) {
    if (auto r = client->UpdateAccountDetails(*u.details); !r)
      return Error(Wrapf(r.error(), "failed to update account details: {}"));
  }
  if (u.lifetimes) {
    if (auto r = client->UpdateAccountSystemAccessCredsSettings(*u.lifetimes); !r)
      return Error(Wrapf(r.error(), "failed to update account creds settings: {}"));
  }
  if (u.versioning) {
    if (auto r = client->UpdateAccountObjectVersionSettings(*u.versioning); !r)
      return Error(Wrapf(r.error(), "failed to update account object version settings: {}"));
  }
  // Sent on every run, as the general record is always present.
  if (auto r = client->UpdateAccountGeneralSettings(u.general); !r)
    return Error(Wrapf(r.error(), "failed to update account general settings: {}"));
  // Set after the last update succeeded, so Output cannot report success for a run that stopped
  // halfway.
  out = updateAccountSettingsOutput{.Updated = true};
  return client::RunResult::Of(*out);
}

Result<void> updateAccountSettings::Output(const client::RunContext&, cli::Context& fctx) {
  // An empty out means that Run has not been called or has failed.
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("Account settings was successfully updated\n");
  return {};
}

}  // namespace morvelin::commands
