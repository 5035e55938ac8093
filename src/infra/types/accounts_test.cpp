// Account settings and account records: JSON forms, accessors, the checks of
// a settings update, the e-mail customisation and custom fields.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.h"
#include "infra/types/accounts.h"
#include "infra/types/html_sanitize.h"

namespace morvelin::types {
namespace {

// The check is an EXPECT because an ASSERT cannot stand in a function that returns a value. A
// failed write therefore records the error and returns "", so the caller's comparison fails as
// well.
template <class T>
std::string ToJSON(const T& v) {
  auto r = json::Marshal(v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : "";
}

// On a failed parse the test is marked as failed but goes on with whatever the parser left in v,
// so callers use ASSERT_TRUE before they dereference an optional.
template <class T>
T FromJSON(std::string_view text) {
  T v{};
  auto r = json::Unmarshal(text, v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return v;
}

// Maps success to "", which lets the tables below hold passing and failing rows in one column: an
// expected "" means the input was accepted.
std::string ErrorText(const Result<void>& r) { return r ? "" : r.error().Message(); }

// The comparison is on the whole string, so it fixes the key order too. Records held by value are
// written as {} even when nothing in them is set, while absent optional records such as
// password_policy leave no key. The unset expirations_list is the exception inside a nested
// record: it is written as null.
TEST(AccountGeneralSettings, EmptySettingsWriteTheirNestedRecords) {
  EXPECT_EQ(
      ToJSON(AccountGeneralSettings{}),
      R"({"data_protection_section":{},"sharing_policy":{},"item_usage_event":{},"auth_usage_event":{},)"
      R"("dynamic_secret_max_ttl":{},"rotation_secret_max_interval":{},"allowed_clients_ips":{},)"
      R"("allowed_gateways_ips":{},"allowed_client_types":{},"password_expiration_info":{},)"
      R"("item_locking":{},"certificate_expiration_events":{"expirations_list":null}})");
}

constexpr std::string_view kSettingsFixture =
    R"({"data_protection_section":{"enable_classic_key_protection":false},"sharing_policy":{"enable":true,)"
    R"("default_share_link_ttl":120,"allowed_email_domains":[]},"password_policy":{"password_length":12},)"
    R"("email_customization":{"sender_name":"Ops","footer_html":"\u003cp\u003ehi\u003c/p\u003e",)"
    R"("account_information_values":{"account_id":"acc-1"}},"account_default_key_item_id":0,)"
    R"("lock_default_key":true,"item_usage_event":{"enable":true,"interval_by_days":90,)"
    R"("enable_time":"2024-01-01T00:00:00Z"},"auth_usage_event":{},"dynamic_secret_max_ttl":{},)"
    R"("rotation_secret_max_interval":{"max_interval_by_days":7},"allowed_clients_ips":{"lock":false,)"
    R"("cidr_whitelist":""},"allowed_gateways_ips":{},"allowed_client_types":{"client_types":["cli"]},)"
    R"("password_expiration_info":{"days_before_expire":90},"password_score":{"enabled":true},)"
    R"("ai_quorum":{"enable":false},"default_home_page":{"route":"/items"},"default_auth_method":)"
    R"({"default_auth_method_type":"saml2"},"item_locking":{"max_lock_ttl_mins":30},)"
    R"("certificate_expiration_events":{"enable":true,"expirations_list":[{"seconds_before":86400}]},)"
    R"("event_forwarder_allowed_email_domains":[]})";

// Each optional is checked for presence before the final comparison, so a lost value is reported
// by field and not just as a difference between two long strings.
TEST(AccountGeneralSettings, GoldenRoundTripKeepsPresentZeroValues) {
  auto s = FromJSON<AccountGeneralSettings>(kSettingsFixture);
  // Present switches keep their (zero) values; absent ones stay absent.
  ASSERT_TRUE(s.DataProtectionSection.EnableClassicKeyProtection.has_value());
  // An empty list and an absent list are different states; here the list must be present and
  // empty.
  ASSERT_TRUE(s.SharingPolicy.AllowedEmailDomains.has_value());
  EXPECT_TRUE(s.SharingPolicy.AllowedEmailDomains->empty());
  ASSERT_TRUE(s.AccountDefaultKeyItemID.has_value());
  EXPECT_FALSE(s.ProtectItemsByDefault.has_value());
  ASSERT_TRUE(s.EventForwarderAllowedEmailDomains.has_value());
  ASSERT_TRUE(s.EmailCustomization.has_value());
  EXPECT_EQ(*s.EmailCustomization->FooterHTML, "<p>hi</p>");
  EXPECT_EQ(ToJSON(s), kSettingsFixture);
}

// Starts from a record with nothing set to pin down the defaults, then sets one field at a time.
// The steps build on each other, so their order matters.
TEST(AccountGeneralSettings, Accessors) {
  AccountGeneralSettings s;
  EXPECT_FALSE(s.GetProtectItemsByDefault());
  EXPECT_FALSE(s.GetRequireAuthMethodOwner());
  EXPECT_EQ(s.GetAccountDefaultKeyID(), 0);
  EXPECT_FALSE(s.ShouldLockDefaultKey());
  EXPECT_FALSE(s.ShouldHidePersonalFolder());
  EXPECT_FALSE(s.ShouldHideStaticPassword());
  EXPECT_FALSE(s.PersonalFolderGlobalMappingEnabled());
  EXPECT_FALSE(s.DataProtectionSection.ClassicKeyProtection());
  // Sharing is the switch that counts as on when absent; the other switches read here default to
  // off.
  EXPECT_TRUE(s.SharingPolicy.IsEnabled());
  EXPECT_FALSE(s.ItemUsageEvent.IsEnabled());
  EXPECT_FALSE(s.AllowedClientsIps.IsLocked());
  EXPECT_FALSE(s.AllowedClientType.IsLocked());
  EXPECT_FALSE(IsEnabled(s.AiQuorum ? &*s.AiQuorum : nullptr));
  EXPECT_EQ(s.ItemLocking.GetMaxLockTtlMins(), 60);

  // The lock takes effect only together with a default key. An ID of 0 counts as no key, the same
  // as an absent one, so the lock first holds with 42.
  s.LockDefaultKey = true;
  EXPECT_FALSE(s.ShouldLockDefaultKey());  // no default key
  s.AccountDefaultKeyItemID = 0;
  EXPECT_FALSE(s.ShouldLockDefaultKey());
  s.AccountDefaultKeyItemID = 42;
  EXPECT_TRUE(s.ShouldLockDefaultKey());
  EXPECT_EQ(s.GetAccountDefaultKeyID(), 42);
  // Having the record is not enough: with Enable absent inside it the mapping is still off.
  s.PersonalFolderGlobalMapping = PersonalFolderGlobalMappingSettings{};
  EXPECT_FALSE(s.PersonalFolderGlobalMappingEnabled());
  s.PersonalFolderGlobalMapping->Enable = true;
  EXPECT_TRUE(s.PersonalFolderGlobalMappingEnabled());
  s.SharingPolicy.Enable = false;
  EXPECT_FALSE(s.SharingPolicy.IsEnabled());
  // A stored 0 reads as the default of 60 minutes, just like an absent value, while 15 is returned
  // as it is.
  s.ItemLocking.MaxLockTtlMins = 0;
  EXPECT_EQ(s.ItemLocking.GetMaxLockTtlMins(), 60);
  s.ItemLocking.MaxLockTtlMins = 15;
  EXPECT_EQ(s.ItemLocking.GetMaxLockTtlMins(), 15);

  // Creates the missing record with its switch off. The second call below must not replace it, or
  // the Enable set in between would be lost.
  s.EnsureAiQuorum();
  ASSERT_TRUE(s.AiQuorum.has_value());
  EXPECT_FALSE(IsEnabled(&*s.AiQuorum));
  s.AiQuorum->Enable = true;
  s.EnsureAiQuorum();  // an existing setting stays
  EXPECT_TRUE(IsEnabled(&*s.AiQuorum));
}

// First follows how EnableTime changes as the switch is updated, then when events start. The
// second argument is the current time, passed in so that the test does not depend on the clock.
TEST(UsageEventSetting, EnableTimeAndTriggering) {
  const Time t0 = Time::Unix(1700000000);
  const Time later = Time::Unix(1800000000);
  UsageEventSetting stored;
  // An update that does not mention the switch leaves the time absent.
  stored.SetEnableTime(std::nullopt, t0);
  EXPECT_FALSE(stored.EnableTime.has_value());
  stored.SetEnableTime(true, t0);
  ASSERT_TRUE(stored.EnableTime.has_value());
  EXPECT_EQ(*stored.EnableTime, t0);
  EXPECT_FALSE(stored.Enable.has_value());  // not changed by this operation
  // Already enabled with a time: the clock keeps running from t0.
  stored.Enable = true;
  // Asking again to enable must not restart the interval, or repeated updates could put off the
  // events without end. Enable is set by hand above because SetEnableTime leaves it alone.
  stored.SetEnableTime(true, later);
  EXPECT_EQ(*stored.EnableTime, t0);
  // Switching off clears the time, so a later enable has no old start to continue from.
  stored.SetEnableTime(false, later);
  EXPECT_FALSE(stored.EnableTime.has_value());

  UsageEventSetting s;
  s.Enable = true;
  s.IntervalByDays = 90;
  s.EnableTime = t0;
  // The comparison is strict. Ninety days are 7776000 seconds, so at 1707776000 nothing starts
  // yet, and one second later it does.
  EXPECT_FALSE(s.ShouldStartTriggerEvents(t0.Add(Hours(24 * 90))));
  EXPECT_TRUE(s.ShouldStartTriggerEvents(t0.Add(Hours(24 * 90) + kSecond)));
  // The moment used here is more than 1100 days after t0, far past the interval, so only the
  // switch holds the events back.
  s.Enable = false;
  EXPECT_FALSE(s.ShouldStartTriggerEvents(later));
}

// Checks each validator on its own, mostly at the edges of its range. The order in which a full
// update runs them is tested further down.
TEST(AccountGeneralSettings, SwitchValidators) {
  SharingPolicyInfo sharing;
  // Both ends of the range are inclusive: 59 and 43201 fail, while 43200, which is 30 * 24 * 60,
  // passes.
  sharing.DefaultShareLinkTTL = 59;
  EXPECT_EQ(ErrorText(sharing.ValidateInput()),
            "default sharing link ttl must be between 60 minutes to 30 days (43200 minutes)");
  sharing.DefaultShareLinkTTL = 43201;
  EXPECT_NE(ErrorText(sharing.ValidateInput()), "");
  sharing.DefaultShareLinkTTL = 43200;
  EXPECT_EQ(ErrorText(sharing.ValidateInput()), "");
  // With sharing switched off explicitly the range is not checked, so the same 59 that failed
  // above is accepted.
  sharing.Enable = false;
  sharing.DefaultShareLinkTTL = 59;
  EXPECT_EQ(ErrorText(sharing.ValidateInput()), "");

  UsageEventSetting usage;
  usage.Enable = true;
  // The interval is required once the switch is on, and its absence has a message of its own,
  // separate from a value that is too small.
  EXPECT_EQ(ErrorText(usage.ValidateInput()), "missing interval_by_days");
  usage.IntervalByDays = 89;
  EXPECT_EQ(ErrorText(usage.ValidateInput()), "interval can't be less than 90 days");
  usage.IntervalByDays = 90;
  EXPECT_EQ(ErrorText(usage.ValidateInput()), "");
  // The start time may not come from the caller. Its mere presence is refused, even at second 0
  // and with no switch set.
  UsageEventSetting withTime;
  withTime.EnableTime = Time::Unix(0);
  EXPECT_EQ(ErrorText(withTime.ValidateInput()), "invalid input enable_time");

  // A limit is demanded only when the switch is on, so the empty record passes. After that, absent
  // and 0 give two different errors; the rotation interval below follows the same pattern.
  DynamicSecretMaxTtl ttl;
  EXPECT_EQ(ErrorText(ttl.ValidateInput()), "");
  ttl.Enable = true;
  EXPECT_EQ(ErrorText(ttl.ValidateInput()), "missing input max_ttl_by_minutes");
  ttl.MaxTtlByMinutes = 0;
  EXPECT_EQ(ErrorText(ttl.ValidateInput()), "max ttl can't be less than 1");
  RotationSecretMaxInterval rot;
  rot.Enable = true;
  EXPECT_EQ(ErrorText(rot.ValidateInput()), "missing input max_interval_by_days");
  rot.MaxIntervalByDays = 0;
  EXPECT_EQ(ErrorText(rot.ValidateInput()), "max interval can't be less than 1");
  rot.MaxIntervalByDays = 1;
  EXPECT_EQ(ErrorText(rot.ValidateInput()), "");

  // The validator may rewrite the value it checks, so each row gives the input, the value expected
  // afterwards and the error text.
  struct LockCase {
    std::optional<int64_t> in;
    std::optional<int64_t> after;
    const char* error;
  };
  // Only 0 is changed, to the default of 60. The limits 1 and 2880 (48 hours) are inclusive,
  // values outside them are refused but left as given, and an absent value stays absent.
  const LockCase locks[] = {
      {0, 60, ""},
      {1, 1, ""},
      {2880, 2880, ""},
      {2881, 2881, "lock-max-ttl must be between 1 and 2880 minutes"},
      {-1, -1, "lock-max-ttl must be between 1 and 2880 minutes"},
      {std::nullopt, std::nullopt, ""},
  };
  for (const LockCase& c : locks) {
    ItemLockingSetting l;
    l.MaxLockTtlMins = c.in;
    EXPECT_EQ(ErrorText(l.ValidateInput()), c.error);
    EXPECT_EQ(l.MaxLockTtlMins, c.after);
  }

  // An empty page means no choice and passes. Other values must match a known route exactly, so a
  // trailing slash is enough to fail.
  EXPECT_EQ(ErrorText(ValidateDefaultHomePage("")), "");
  EXPECT_EQ(ErrorText(ValidateDefaultHomePage("/home")), "");
  EXPECT_EQ(ErrorText(ValidateDefaultHomePage("/targets/access-permissions")), "");
  EXPECT_EQ(ErrorText(ValidateDefaultHomePage("/home/")), "invalid default home page /home/");

  // A null pointer stands for settings that are not part of the update, and passes.
  const DefaultAuthMethodSettings* absent = nullptr;
  EXPECT_EQ(ErrorText(ValidateInput(absent)), "");
  DefaultAuthMethodSettings dam;
  EXPECT_EQ(ErrorText(ValidateInput(&dam)), "missing required parameter - default_auth_method_type");
  // An empty type is reported as missing, not as invalid.
  dam.DefaultAuthMethodType = AccessRulesType("");
  EXPECT_EQ(ErrorText(ValidateInput(&dam)), "missing required parameter - default_auth_method_type");
  // The match is case-sensitive; the message quotes the value as it was given.
  dam.DefaultAuthMethodType = AccessRulesType("SAML2");
  EXPECT_EQ(ErrorText(ValidateInput(&dam)), R"(invalid default_auth_method_type "SAML2")");
  dam.DefaultAuthMethodType = AccessRulesType("saml2");
  EXPECT_EQ(ErrorText(ValidateInput(&dam)), "");
}

// The argument of Validate is the list already stored for the account. It matters when an update
// carries a lock but no list.
TEST(AllowedIpSettings, ValidateAndNormalise) {
  AllowedIpSettings ips;
  // The list is rewritten in place: the blank after the comma is gone once the check has passed.
  ips.CIDRWhitelist = "10.0.0.0/8, 192.168.1.0/24";
  EXPECT_EQ(ErrorText(ips.Validate(std::nullopt)), "");
  EXPECT_EQ(*ips.CIDRWhitelist, "10.0.0.0/8,192.168.1.0/24");

  struct Case {
    const char* list;
    const char* error;
  };
  // A bare address without a prefix length is refused, and so is /33, as an IPv4 address has 32
  // bits. IPv4 and IPv6 blocks may be mixed. A trailing comma makes a second, empty entry, which
  // shows in the message as the blank before the closing bracket.
  const Case cases[] = {
      {"10.0.0.1", "CIDR whitelist {[10.0.0.1]} is invalid"},
      {"10.0.0.0/8,2001:db8::/32", ""},
      {"10.0.0.0/33", "CIDR whitelist {[10.0.0.0/33]} is invalid"},
      {"10.0.0.0/8,", "CIDR whitelist {[10.0.0.0/8 ]} is invalid"},
      {"host/8", "CIDR whitelist {[host/8]} is invalid"},
  };
  for (const Case& c : cases) {
    AllowedIpSettings s;
    s.CIDRWhitelist = c.list;
    EXPECT_EQ(ErrorText(s.Validate(std::nullopt)), c.error) << c.list;
  }

  AllowedIpSettings lockOnly;
  lockOnly.Lock = false;  // any lock value without a list ever set fails
  EXPECT_EQ(ErrorText(lockOnly.Validate(std::nullopt)),
            "can't set lock for allowed ips if the the CIDR ips never was set");
  // The same update passes once a stored list exists for the lock to apply to.
  EXPECT_EQ(ErrorText(lockOnly.Validate(std::string("10.0.0.0/8"))), "");
}

// Here the account's settings are the rule and the argument is the list of an auth method. A
// locked account demands that its own blocks all appear in that list.
TEST(AllowedIpSettings, AuthMethodListsAgainstALockedAccount) {
  AllowedIpSettings account;
  account.Lock = true;
  account.CIDRWhitelist = "10.0.0.0/8,1.2.3.4/32";
  EXPECT_EQ(ErrorText(account.ValidateAccessParam("10.0.0.0/8,1.2.3.4/32,5.6.7.0/24")), "");
  EXPECT_EQ(ErrorText(account.ValidateAccessParam("10.0.0.0/8, 1.2.3.4/32")), "invalid allowed ips");
  EXPECT_EQ(ErrorText(account.ValidateAccessParam("")), "invalid allowed ips");
  // Without the lock the account's list demands nothing, so even an empty list passes.
  account.Lock = false;
  EXPECT_EQ(ErrorText(account.ValidateAccessParam("")), "");
  account.Lock = true;
  // A lock with no list behind it has no blocks to require.
  account.CIDRWhitelist.reset();
  EXPECT_EQ(ErrorText(account.ValidateAccessParam("")), "");
  // The required blocks are trimmed, the given ones are not.
  EXPECT_EQ(ErrorText(ValidateEqualCIDR("1.0.0.0/8", " 1.0.0.0/8 ")), "");
}

// ValidateAccessParam returns the client types to use and a flag. The flag is true when the types
// were taken from the account in place of the given ones.
TEST(AllowedClientType, AccessParamsAndValidation) {
  AllowedClientType account;
  auto r = account.ValidateAccessParam({"cli"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, std::vector<std::string>{"cli"});
  EXPECT_FALSE(r->second);
  // A list holding just one empty string counts as no list, so nothing is taken from the account.
  account.ClientTypes = std::vector<std::string>{""};
  EXPECT_FALSE(account.ValidateAccessParam({})->second);

  account.ClientTypes = std::vector<std::string>{"cli", "ui"};
  // In the request, too, a single empty string means that no types were given. The account's two
  // types are returned and the flag is set.
  r = account.ValidateAccessParam({""});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, (std::vector<std::string>{"cli", "ui"}));
  EXPECT_TRUE(r->second);
  // The type is outside the account's list, but without a lock the list is a default and not a
  // limit.
  r = account.ValidateAccessParam({"sdk"});
  ASSERT_TRUE(r.has_value());  // not locked
  account.Lock = true;
  // With the lock on, the first type outside the list is named: cli is allowed, sdk stops the
  // check, and mobile is not reported.
  r = account.ValidateAccessParam({"cli", "sdk", "mobile"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "client type sdk is not allowed");

  AllowedClientType update;
  update.Lock = true;
  update.ClientTypes = std::vector<std::string>{};
  EXPECT_EQ(ErrorText(update.Validate(std::nullopt)), "");  // empty normalises to all six, "cli" included
  update.ClientTypes = std::vector<std::string>{"sdk"};
  EXPECT_EQ(ErrorText(update.Validate(std::nullopt)),
            "Lock can only be enabled if either CLI or WebUI client type is selected.");
  // This list also lacks cli and ui while the lock is on, so the message shows that unknown names
  // are reported before the lock rule.
  update.ClientTypes = std::vector<std::string>{"bogus"};
  EXPECT_EQ(ErrorText(update.Validate(std::nullopt)), "invalid client type: bogus");
  update.ClientTypes = std::vector<std::string>{"cli"};
  // The list passed as argument is checked as well: the update itself is valid, and the error
  // comes from the other list.
  EXPECT_EQ(ErrorText(update.Validate(std::vector<std::string>{"nope"})), "invalid client type: nope");

  // GetClientTypes changes the object it is called on: the absent list becomes an empty one there,
  // while the returned copy holds the full set with the lock off.
  AllowedClientType unset;
  AllowedClientType all = unset.GetClientTypes();
  ASSERT_TRUE(unset.ClientTypes.has_value());  // set to an empty list
  ASSERT_TRUE(all.Lock.has_value());
  EXPECT_FALSE(*all.Lock);
  ASSERT_TRUE(all.ClientTypes.has_value());
  // Sorted before the comparison so that the test does not depend on the order in which the types
  // are returned.
  std::vector<std::string> six = *all.ClientTypes;
  std::sort(six.begin(), six.end());
  EXPECT_EQ(six, (std::vector<std::string>{"cli", "extension", "gateway-admin", "mobile", "sdk", "ui"}));
}

// The field name passed in becomes the start of the message, so one check serves both sender_name
// and subject.
TEST(EmailCustomization, HeaderTexts) {
  struct Case {
    std::optional<std::string> text;
    const char* error;
  };
  // Blanks at the ends are cut before counting, so 132 characters with 128 letters pass. A newline
  // has its own message although it is a control character too. The bytes C2 85 are U+0085, a
  // control character outside ASCII. A bare host name such as example.com counts as a URL even
  // without a scheme.
  const Case cases[] = {
      {std::nullopt, ""},
      {"   ", ""},
      {std::string(128, 'a'), ""},
      {std::string(129, 'a'), "sender_name cannot be longer than 128 characters"},
      {"  " + std::string(128, 'a') + "  ", ""},
      {"line\nbreak", "sender_name cannot contain newline characters"},
      {"bell\x07", "sender_name cannot contain control characters"},
      {"c1 \xC2\x85 ctl", "sender_name cannot contain control characters"},
      {"see example.com now", "sender_name cannot contain urls"},
      {"visit http://x", "sender_name cannot contain urls"},
      {"Team Ops", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(ValidateEmailHeaderText("sender_name", c.text, 128)), c.error);
  }
  // Characters, not bytes: 128 two-byte letters pass.
  std::string umlauts;
  // The string has 256 bytes but 128 characters, so a limit counted in bytes would refuse it.
  for (int i = 0; i < 128; ++i) umlauts += "\xC3\xA4";
  EXPECT_EQ(ErrorText(ValidateEmailHeaderText("sender_name", umlauts, 128)), "");

  // The same rules reach the subject through NormalizeAndValidate. A null pointer means that there
  // is no customisation and passes.
  EmailCustomization c;
  c.Subject = "Alert\nnow";
  EXPECT_EQ(ErrorText(NormalizeAndValidate(&c)), "subject cannot contain newline characters");
  c.Subject = "Rotation at db.example.org";
  EXPECT_EQ(ErrorText(NormalizeAndValidate(&c)), "subject cannot contain urls");
  EXPECT_EQ(ErrorText(NormalizeAndValidate(nullptr)), "");
}

// NormalizeAndValidate rewrites FooterHTML to its sanitised form and fills RenderedFooterHTML.
// When the footer is blank or refused, FooterHTML ends up absent and the default footer is
// rendered.
TEST(EmailCustomization, FooterSanitisingAndLimits) {
  struct Case {
    std::string footer;
    const char* error;
    std::optional<std::string> after;  // FooterHTML afterwards
    bool defaultRendered;
  };
  const std::string link =
      R"(<a href="https://help.example.com" target="_blank" rel="noopener noreferrer">Help</a>)";
  // The byte limit is tested before the character limit, as 8193 letters would break both. Tags
  // that are not allowed go but their text stays, as with b; script and style lose their content
  // too. Attributes are judged one by one: target is kept as _blank but dropped as _top, and a
  // javascript href disappears while the rel beside it remains.
  const Case cases[] = {
      {"  ", "", std::nullopt, true},
      {"<br>", "footer_html cannot be longer than 220 characters", std::nullopt, true},
      {std::string(8193, 'a'), "footer_html cannot be longer than 8192 bytes", std::nullopt, true},
      {"<script>alert(1)</script>", "invalid footer_html: footer_html contains no allowed content",
       std::nullopt, true},
      {std::string(221, 'x'), "footer_html cannot be longer than 220 characters", std::nullopt, true},
      {"<p>Contact <b>us</b></p>", "", "<p>Contact us</p>", false},
      {link, "", link, false},
      {R"(<a href="https://x.example" target="_top">x</a>)", "", R"(<a href="https://x.example">x</a>)",
       false},
      {R"h(<a href="javascript:alert(1)" rel="noreferrer noopener">x</a>)h", "",
       R"(<a rel="noreferrer noopener">x</a>)", false},
      {R"h(<div onclick="evil()" style="color:red">A &amp; B</div>)h", "", "<div>A &amp; B</div>", false},
      {"<p>a<style>p{}</style>b</p><!-- note -->", "", "<p>ab</p>", false},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, cut to 60 characters because one footer is over 8000
    // long.
    SCOPED_TRACE(c.footer.substr(0, 60));
    EmailCustomization e;
    e.FooterHTML = c.footer;
    EXPECT_EQ(ErrorText(NormalizeAndValidate(&e)), c.error);
    // Checked in the error rows too: a refused footer must not stay in the record.
    EXPECT_EQ(e.FooterHTML, c.after);
    EXPECT_EQ(e.RenderedFooterHTML == DefaultEmailFooterHTML(), c.defaultRendered);
  }
  // The rendered footer is never written.
  EmailCustomization e;
  e.RenderedFooterHTML = "<p>x</p>";
  EXPECT_EQ(ToJSON(e), "{}");
  // The default footer's text is well within the limit.
  auto def = SanitizeEmailCustomizationFooterHTML(DefaultEmailFooterHTML());
  ASSERT_TRUE(def.has_value());
  EXPECT_EQ(def->second, "Need help?Contact Morvelin Support");

  // In the visible text, runs of blanks and newlines shrink to one blank, including those between
  // two paragraphs.
  auto plain = SanitizeEmailCustomizationFooterHTML("<p>one\n\n two</p>  <p>three</p>");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->second, "one two three");
  // Entities are not decoded, so text that held an escaped bracket cannot turn into a tag
  // afterwards.
  EXPECT_EQ(StripHTML("<p>a &lt; b</p>"), "a &lt; b");
  // A bracket that opens no tag is escaped, br is kept, and an unknown tag is removed around its
  // text.
  EXPECT_EQ(SanitizeFooterHTML("x < y <br/> <unknown>z</unknown>"), "x &lt; y <br/> z");
}

// Each step leaves one or more bad values in the update and looks at which error comes back, as
// the check stops at the first.
TEST(AccountGeneralSettings, ValidateInputOrderAndNormalisation) {
  AccountGeneralSettings stored;
  AccountGeneralSettings update;
  // Two values are wrong at once: length 4 is below 5, and a share link time of 10 is below 60.
  // The password error comes first, and the sharing error shows only after the policy is removed.
  update.PasswordPolicy = PasswordPolicyInfo{};
  update.PasswordPolicy->PasswordLength = 4;
  update.SharingPolicy.DefaultShareLinkTTL = 10;
  EXPECT_EQ(ErrorText(update.ValidateInput(stored)),
            "password_length was set to=4, but must be between 5 and 50");
  update.PasswordPolicy.reset();
  EXPECT_EQ(ErrorText(update.ValidateInput(stored)),
            "default sharing link ttl must be between 60 minutes to 30 days (43200 minutes)");
  update.SharingPolicy = {};

  // Normalisations stay in the update even when a later check fails.
  update.AllowedClientsIps.CIDRWhitelist = "10.0.0.0/8, 11.0.0.0/8";
  // The 0 is replaced by 60 during validation, which is checked once the update passes.
  update.ItemLocking.MaxLockTtlMins = 0;
  update.DefaultHomePage = DefaultHomePage{"/nowhere"};
  EXPECT_EQ(ErrorText(update.ValidateInput(stored)), "invalid default home page /nowhere");
  EXPECT_EQ(*update.AllowedClientsIps.CIDRWhitelist, "10.0.0.0/8,11.0.0.0/8");
  // Removes the bad page so that validation can get to its end with the remaining settings.
  update.DefaultHomePage.reset();
  update.EmailCustomization = EmailCustomization{};
  update.EmailCustomization->FooterHTML = "<b>bold</b> <i>text</i>";
  EXPECT_EQ(ErrorText(update.ValidateInput(stored)), "");
  EXPECT_EQ(update.ItemLocking.MaxLockTtlMins, 60);
  EXPECT_EQ(update.EmailCustomization->FooterHTML, "bold text");

  AccountGeneralSettings gateways;
  gateways.AllowedTrustedGatewaysIps.Lock = true;
  EXPECT_EQ(ErrorText(gateways.ValidateInput(stored)),
            "can't set lock for allowed ips if the the CIDR ips never was set");
  // The stored settings supply the gateway list that the lock needs, so the unchanged update now
  // passes.
  stored.AllowedTrustedGatewaysIps.CIDRWhitelist = "10.0.0.0/8";
  EXPECT_EQ(ErrorText(gateways.ValidateInput(stored)), "");
  // One day over the upper limit of 365.
  gateways.PasswordExpirationInfo.DaysBeforeExpire = 366;
  EXPECT_EQ(ErrorText(gateways.ValidateInput(stored)),
            "days_before_expire was set to=366, but must be between 30 and 365");
}

// ---- account records ----

TEST(AccountRecords, CustomFieldObjectsAndTypes) {
  struct Case {
    const char* object;
    const char* type;
    const char* error;
  };
  // Object and type are normalised before the lookup, so case and outer blanks do not matter and
  // "rotated secret" matches ROTATED_SECRET. An empty type means no restriction to one type, but
  // an empty object is refused. The messages quote the input as given and list the valid names.
  const Case cases[] = {
      {"item", "static-secret", ""},
      {" Item ", "rotated secret", ""},
      {"ITEM", "", ""},
      {"target", "", "invalid object: 'target'. Valid objects are: ITEM"},
      {"", "", "invalid object: ''. Valid objects are: ITEM"},
      {"item", "key",
       "invalid object type 'key' for object 'item'. Valid object types are: CERTIFICATE, DYNAMIC_SECRET, "
       "ENCRYPTION_KEY, ESM, OIDC_CLIENT, PKI_CERT_ISSUER, ROTATED_SECRET, SSH_CERT_ISSUER, STATIC_SECRET, "
       "TOKENIZER"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(ValidateAccountCustomFieldsObjectAndType(c.object, c.type)), c.error)
        << c.object << "/" << c.type;
  }
  EXPECT_EQ(NormalizeAccountCustomFieldInput(""), "");
  // Outer blanks are cut, letters become upper case, and both the hyphen and the inner blank turn
  // into underscores.
  EXPECT_EQ(NormalizeAccountCustomFieldInput("  pki-cert issuer "), "PKI_CERT_ISSUER");
}

// Two modes exist, 0 and 1. A number outside them has an empty name and is not valid, which holds
// for negative values too.
TEST(AccountRecords, ModeAndSmallRecords) {
  EXPECT_EQ(AccountMode{0}.String(), "Regular");
  EXPECT_EQ(AccountMode{1}.String(), "T-Mode");
  EXPECT_EQ(AccountMode{2}.String(), "");
  EXPECT_TRUE(AccountMode{1}.IsValid());
  EXPECT_FALSE(AccountMode{2}.IsValid());
  EXPECT_FALSE(AccountMode{-1}.IsValid());

  EXPECT_TRUE(SystemAccessCredsSettings{}.IsEmpty());
  // One non-zero member, here the third, is enough to make the settings count as set.
  EXPECT_FALSE((SystemAccessCredsSettings{0, 0, 5}).IsEmpty());
  // Zeros are written here, unlike the absent optionals of the general settings.
  EXPECT_EQ(ToJSON(SystemAccessCredsSettings{}),
            R"({"jwt_ttl_default":0,"jwt_ttl_maximum":0,"jwt_ttl_minimum":0})");
  EXPECT_EQ(ToJSON(CustomerFullAddress{}), R"({"country":"","city":"","postal_code":"","street":""})");
  EXPECT_EQ(ToJSON(FavoriteInfo{1, 1700000000, 5}), R"({"accessibility":1,"createdAt":1700000000,"id":5})");
  EXPECT_TRUE(
      ToJSON(StorageTutorialState{})
          .starts_with(
              R"({"access-role-add-associate":{"currentStep":0,"isSkipped":false},"access-role-add-rules":)"));
  EXPECT_EQ(ToJSON(StorageUserTags{}), "{}");
  EXPECT_EQ(
      ToJSON(DeleteAccountLogoInput{true, false, false, true}),
      R"({"delete_light_logo":true,"delete_dark_logo":false,"delete_icon_logo":false,"delete_avatar":true})");
  // The empty second member is left out, while the account ID is written.
  EXPECT_EQ(ToJSON(AccountData{"acc", ""}), R"({"account_id":"acc"})");

  // The fields of the nested record appear at the top level of the JSON. The two unset dates are
  // written as the zero time in year 1, whereas an unset name, required flag and deletion date
  // leave no key.
  GetAccountCustomFieldOutput one;
  one.AccountCustomField.ID = 4;
  one.AccountCustomField.Object = "ITEM";
  EXPECT_EQ(
      ToJSON(one),
      R"({"id":4,"object":"ITEM","creation_date":"0001-01-01T00:00:00Z","modification_date":"0001-01-01T00:00:00Z"})");
  // The list type is read from a bare JSON array, with no object around it.
  auto list = FromJSON<ListAccountCustomFieldOutput>(
      R"([{"id":1,"name":"owner","required":true,"deletion_date":"2024-05-01T00:00:00Z"}])");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].Required);
  ASSERT_TRUE(list[0].DeletionDate.has_value());
  EXPECT_EQ(ToJSON(UpdateAccountCustomFieldOutput{}), "{}");

  // Pass holds bytes and is written as base64, so the two bytes of "pw" become "cHc=". The fields
  // of the nested input are again at the top level, and empty strings are kept.
  ResetAdminAccessPasswordInput reset;
  reset.ResetAdminAccessInput.Email = "a@b";
  reset.Pass = {'p', 'w'};
  EXPECT_EQ(ToJSON(reset),
            R"({"Email":"a@b","AccountId":"","VerificationToken":"","Pass":"cHc=","HashPass":""})");
}

// Compared byte for byte as well, so key order and the explicit nulls for config_options and
// expirations_list have to match what the writer produces.
constexpr std::string_view kAccountDetailsFixture =
    R"({"customer_id":"c-1","customer_full_address":{"country":"US","city":"","postal_code":"","street":""},)"
    R"("is_super_admin":true,"account_id":"acc-1","num_of_items":12,"status":"active",)"
    R"("system_access_creds_settings":{"jwt_ttl_default":60,"jwt_ttl_maximum":720,"jwt_ttl_minimum":1},)"
    R"("object_version_settings":{"objects":{"static_secret":{"max_versions":5}},"create_new_version_by_default":true,)"
    R"("force_new_versions":false,"config_options":null},"general_settings":{"data_protection_section":{},)"
    R"("sharing_policy":{},"item_usage_event":{},"auth_usage_event":{},"dynamic_secret_max_ttl":{},)"
    R"("rotation_secret_max_interval":{},"allowed_clients_ips":{},"allowed_gateways_ips":{},)"
    R"("allowed_client_types":{},"password_expiration_info":{},"item_locking":{},)"
    R"("certificate_expiration_events":{"expirations_list":null}},"account_mode":1,)"
    R"("mfa":{"mfa_type":"email","is_active":true}})";

// Reads a few values from different depths first, which shows that the parser filled the typed
// fields, then writes the record back.
TEST(AccountDetails, GoldenRoundTrip) {
  auto d = FromJSON<GetAccountDetailsOutput>(kAccountDetailsFixture);
  EXPECT_EQ(d.AccountMode, kAccountModeT);
  ASSERT_TRUE(d.ObjectVersionSettingsOutput.has_value());
  // If the key is missing from the map, at() throws and the test fails here.
  EXPECT_EQ(d.ObjectVersionSettingsOutput->AccountObjectVersionSettings.ObjectSettingsMap
                .at(VersionSettingsObjectType("static_secret"))
                .MaxVersions,
            5);
  ASSERT_TRUE(d.MFA.has_value());
  EXPECT_TRUE(d.MFA->IsActive);
  EXPECT_EQ(ToJSON(d), kAccountDetailsFixture);
  // Nothing set: the two nested records are still written.
  EXPECT_EQ(
      ToJSON(GetAccountDetailsOutput{}),
      R"({"customer_full_address":{"country":"","city":"","postal_code":"","street":""},)"
      R"("system_access_creds_settings":{"jwt_ttl_default":0,"jwt_ttl_maximum":0,"jwt_ttl_minimum":0}})");

  // An entry without a value keeps its place in the list as null, while an empty list leaves out
  // the key altogether.
  ListStorageResponse files;
  files.Files.push_back(std::nullopt);
  EXPECT_EQ(ToJSON(files), R"({"files":[null]})");
  EXPECT_EQ(ToJSON(ListStorageResponse{}), "{}");
}

// Documents of the wrong shape must be refused with an error, not read in part and accepted. Most
// rows put a wrong JSON type in one field: a string for a number, a list for an object. The value
// 3000000000 is a proper number but lies above 2147483647, the largest signed 32-bit value, and
// the last document breaks off in the middle.
TEST(HostileJSON, AccountRecords) {
  const char* docs[] = {
      R"({"general_settings":{"sharing_policy":{"default_share_link_ttl":"60"}}})",
      R"({"general_settings":{"item_usage_event":{"enable_time":"not a time"}}})",
      R"({"general_settings":{"rotation_secret_max_interval":{"max_interval_by_days":3000000000}}})",
      R"({"account_mode":"T-Mode"})",
      R"({"object_version_settings":{"objects":[]}})",
      R"({"mfa":[]})",
      R"({"general_settings":{"email_customization":{"footer_html":7}}})",
      R"({"general_settings":)",
  };
  for (const char* doc : docs) {
    // A fresh record for each document, so that a partly filled one cannot affect the next.
    GetAccountDetailsOutput v;
    EXPECT_FALSE(json::Unmarshal(doc, v).has_value()) << doc;
  }
  // The sanitiser takes any text.
  for (std::string_view html :
       {"<", "<a", "<a href=", "<a href='x", "</", "<!--", "&#xFFFFFFFF;", "&#;", "<p/<>"}) {
    (void)SanitizeFooterHTML(html);
    (void)StripHTML(html);
  }
}

}  // namespace
}  // namespace morvelin::types
