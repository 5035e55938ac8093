#include "infra/types/account_settings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include "core/gofmt.h"
#include "core/strconv.h"
#include "infra/types/client_types.h"
#include "infra/types/html_sanitize.h"
#include "infra/types/tables.h"
#include "infra/types/text_ops.h"

namespace morvelin::types {
namespace {

constexpr int64_t kMinShareLinkTTL = 60;
constexpr int64_t kMaxShareLinkTTL = 43200;  // 30 days
constexpr int64_t kMinUsageIntervalDays = 90;
constexpr int64_t kDefaultLockTTLMins = 60;
constexpr int64_t kMinLockTTLMins = 1;
constexpr int64_t kMaxLockTTLMins = 2880;
constexpr size_t kMaxSenderNameChars = 128;
constexpr size_t kMaxSubjectChars = 120;
constexpr size_t kMaxFooterBytes = 8192;
constexpr size_t kMaxFooterTextChars = 220;

// The console routes a default home page may name.
constexpr std::array<std::string_view, 76> kDefaultHomePageRoutes = {
    "/",
    "/home",
    "/items",
    "/items/create/static-secret",
    "/items/create/dynamic-secret",
    "/items/create/rotated-secret",
    "/items/create/ssh-certificate",
    "/items/create/pki-certificate",
    "/items/create/enc-key",
    "/items/create/managed-key",
    "/items/create/tokenizer",
    "/items/create/certificate",
    "/items/create/oidc-app",
    "/items/create/qjn",
    "/items/create/password",
    "/access-roles",
    "/access-roles/create",
    "/auth-methods",
    "/auth-methods/create",
    "/login-saml",
    "/login-oidc",
    "/login-cert",
    "/targets",
    "/targets/create",
    "/event-forwarding",
    "/event-forwarding/create",
    "/dynamic-secrets",
    "/rotated-secrets",
    "/audit",
    "/reports",
    "/gateways",
    "/gateways/create",
    "/account",
    "/account-settings",
    "/account-settings/general",
    "/account-settings/account",
    "/account-settings/account/secret-keys",
    "/account-settings/account/auth-methods",
    "/account-settings/administration",
    "/account-settings/items",
    "/account-settings/authentication",
    "/account-settings/certificates",
    "/account-settings/custom-fields",
    "/account-settings/key-management",
    "/account-settings/custom-email",
    "/tvx",
    "/usage-report",
    "/share",
    "/events",
    "/forgot-password",
    "/reset-password",
    "/reset-access-key",
    "/registration",
    "/mfa",
    "/mfa-verify",
    "/mfa-email-otp",
    "/temporary-credentials",
    "/organization-overview",
    "/consent",
    "/auth-groups",
    "/auth-groups/create",
    "/universal-secrets",
    "/sessions-overview",
    "/sessions-requests",
    "/migrations",
    "/migrations/create",
    "/migrations/gateway",
    "/pellowin-manager",
    "/ai-insights",
    "/kovantis",
    "/identities",
    "/items/access-permissions",
    "/access-roles/access-permissions",
    "/auth-methods/access-permissions",
    "/auth-groups/access-permissions",
    "/targets/access-permissions",
};

// Unicode code points of a UTF-8 text; each byte of an invalid sequence
// counts as one.
size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    size_t size = 0;
    strconv::DecodeRune(s.substr(i), &size);
    i += size == 0 ? 1 : size;
  }
  return n;
}


// strings.Fields joined with single blanks.
std::string CollapseWhiteSpace(std::string_view s) {
  std::string out, word;
  for (size_t i = 0; i < s.size();) {
    size_t size = 0;
    char32_t r = strconv::DecodeRune(s.substr(i), &size);
    if (size == 0) size = 1;
    if (strconv::IsSpace(r)) {
      if (!word.empty()) {
        if (!out.empty()) out += ' ';
        out += word;
        word.clear();
      }
    } else {
      word.append(s.substr(i, size));
    }
    i += size;
  }
  if (!word.empty()) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string RemoveWhiteSpace(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t size = 0;
    char32_t r = strconv::DecodeRune(s.substr(i), &size);
    if (size == 0) size = 1;
    if (!strconv::IsSpace(r)) out.append(s.substr(i, size));
    i += size;
  }
  return out;
}

std::vector<std::string> SplitComma(std::string_view s) {
  std::vector<std::string> out;
  for (std::string_view part : textops::Split(s, ",")) out.emplace_back(part);
  return out;
}

// An IPv4 or IPv6 block: address "/" prefix length.
bool IsValidCIDR(const std::string& cidr) {
  size_t slash = cidr.find('/');
  if (slash == std::string::npos) return false;
  std::string addr = cidr.substr(0, slash);
  std::string_view bits = std::string_view(cidr).substr(slash + 1);
  unsigned char buf[16];
  int maxBits;
  if (inet_pton(AF_INET, addr.c_str(), buf) == 1) {
    maxBits = 32;
  } else if (inet_pton(AF_INET6, addr.c_str(), buf) == 1) {
    maxBits = 128;
  } else {
    return false;
  }
  if (bits.empty() || bits.size() > 3) return false;
  int n = 0;
  for (char c : bits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n <= maxBits;
}

// Drops the footer and renders the default one instead.
void UseDefaultFooter(EmailCustomization* c) {
  c->FooterHTML.reset();
  c->RenderedFooterHTML = DefaultEmailFooterHTML();
}

}  // namespace

// ---- switches ----

Result<void> SharingPolicyInfo::ValidateInput() const {
  if (IsEnabled() && DefaultShareLinkTTL &&
      (*DefaultShareLinkTTL < kMinShareLinkTTL || *DefaultShareLinkTTL > kMaxShareLinkTTL)) {
    return Fail("default sharing link ttl must be between 60 minutes to 30 days ({} minutes)",
                kMaxShareLinkTTL);
  }
  return {};
}

bool UsageEventSetting::ShouldStartTriggerEvents(const Time& now) const {
  if (!IsEnabled() || !EnableTime || !IntervalByDays) return false;
  return now.After(EnableTime->Add(Hours(24 * *IntervalByDays)));
}

void UsageEventSetting::SetEnableTime(std::optional<bool> enable, const Time& now) {
  if (!enable) return;
  if (*enable) {
    if (EnableTime && Enable.value_or(false)) return;
    EnableTime = now;
    return;
  }
  EnableTime.reset();
}

Result<void> UsageEventSetting::ValidateInput() const {
  if (EnableTime) return Fail("invalid input enable_time");
  if (Enable.value_or(false)) {
    if (!IntervalByDays) return Fail("missing interval_by_days");
    if (*IntervalByDays < kMinUsageIntervalDays) return Fail("interval can't be less than 90 days");
  }
  return {};
}

Result<void> DynamicSecretMaxTtl::ValidateInput() const {
  if (IsEnabled()) {
    if (!MaxTtlByMinutes) return Fail("missing input max_ttl_by_minutes");
    if (*MaxTtlByMinutes < 1) return Fail("max ttl can't be less than 1");
  }
  return {};
}

Result<void> RotationSecretMaxInterval::ValidateInput() const {
  if (IsEnabled()) {
    if (!MaxIntervalByDays) return Fail("missing input max_interval_by_days");
    if (*MaxIntervalByDays < 1) return Fail("max interval can't be less than 1");
  }
  return {};
}

// ---- allowed addresses and client types ----

Result<void> AllowedIpSettings::Validate(const std::optional<std::string>& storedCIDRWhitelist) {
  if (!storedCIDRWhitelist && !CIDRWhitelist && Lock) {
    return Fail("can't set lock for allowed ips if the the CIDR ips never was set");
  }
  if (CIDRWhitelist && !CIDRWhitelist->empty()) {
    *CIDRWhitelist = RemoveWhiteSpace(*CIDRWhitelist);
    std::vector<std::string> blocks = SplitComma(*CIDRWhitelist);
    if (!std::all_of(blocks.begin(), blocks.end(), IsValidCIDR)) {
      return Fail("CIDR whitelist {{{}}} is invalid", V(blocks));
    }
  }
  return {};
}

Result<void> ValidateEqualCIDR(std::string_view list, std::string_view required) {
  std::vector<std::string> given = SplitComma(list);
  for (const std::string& r : SplitComma(required)) {
    std::string_view want = textops::TrimSpace(r);
    if (std::find(given.begin(), given.end(), want) == given.end()) return Fail("invalid allowed ips");
  }
  return {};
}

Result<void> AllowedIpSettings::ValidateAccessParam(std::string_view authMethodCIDRs) const {
  if (IsLocked() && CIDRWhitelist && !CIDRWhitelist->empty()) {
    return ValidateEqualCIDR(authMethodCIDRs, *CIDRWhitelist);
  }
  return {};
}

Result<std::pair<std::vector<std::string>, bool>> AllowedClientType::ValidateAccessParam(
    const std::vector<std::string>& types) const {
  auto blank = [](const std::vector<std::string>& v) { return v.empty() || (v.size() == 1 && v[0].empty()); };
  if (!ClientTypes || blank(*ClientTypes)) return std::pair{types, false};
  if (blank(types)) return std::pair{*ClientTypes, true};
  if (IsLocked()) {
    for (const std::string& t : types) {
      if (std::find(ClientTypes->begin(), ClientTypes->end(), t) == ClientTypes->end()) {
        return Fail("client type {} is not allowed", t);
      }
    }
  }
  return std::pair{types, false};
}

AllowedClientType AllowedClientType::GetClientTypes() {
  if (!ClientTypes) ClientTypes.emplace();
  AllowedClientType out;
  out.Lock = IsLocked();
  auto normalised = ValidateClientTypes(*ClientTypes, "", false);
  out.ClientTypes = normalised ? std::move(*normalised) : std::vector<std::string>{};
  return out;
}

Result<void> AllowedClientType::Validate(
    const std::optional<std::vector<std::string>>& storedClientTypes) const {
  MORVELIN_TRY(normalised, ValidateClientTypes(ClientTypes.value_or(std::vector<std::string>{}), "", false));
  if (Lock) MORVELIN_TRY_VOID(ValidateMinimulAccountSettingsAllowedClientType(normalised, *Lock));
  MORVELIN_TRY(stored,
               ValidateClientTypes(storedClientTypes.value_or(std::vector<std::string>{}), "", false));
  (void)stored;
  return {};
}

// ---- home page, login method, locking ----

Result<void> ValidateDefaultHomePage(std::string_view route) {
  if (route.empty()) return {};
  if (std::find(kDefaultHomePageRoutes.begin(), kDefaultHomePageRoutes.end(), route) ==
      kDefaultHomePageRoutes.end()) {
    return Fail("invalid default home page {}", route);
  }
  return {};
}

Result<void> ValidateInput(const DefaultAuthMethodSettings* s) {
  if (s == nullptr) return {};
  if (!s->DefaultAuthMethodType || s->DefaultAuthMethodType->empty()) {
    return Fail("missing required parameter - default_auth_method_type");
  }
  const auto& valid = ValidAccessTypes();
  if (std::find(valid.begin(), valid.end(), *s->DefaultAuthMethodType) == valid.end()) {
    return Fail("invalid default_auth_method_type {}", Q(*s->DefaultAuthMethodType));
  }
  return {};
}

int64_t ItemLockingSetting::GetMaxLockTtlMins() const {
  return MaxLockTtlMins && *MaxLockTtlMins > 0 ? *MaxLockTtlMins : kDefaultLockTTLMins;
}

Result<void> ItemLockingSetting::ValidateInput() {
  if (!MaxLockTtlMins) return {};
  if (*MaxLockTtlMins == 0) MaxLockTtlMins = kDefaultLockTTLMins;
  if (*MaxLockTtlMins < kMinLockTTLMins || *MaxLockTtlMins > kMaxLockTTLMins) {
    return Fail("lock-max-ttl must be between {} and {} minutes", kMinLockTTLMins, kMaxLockTTLMins);
  }
  return {};
}

// ---- e-mail customisation ----

const std::string& DefaultEmailFooterHTML() {
  static const std::string footer =
      R"html(<div style="color: rgba(12, 15, 39, 1)">Need help?</div>)html"
      R"html(<a href="https://support.morvelin.com/tickets/new" target="_blank" rel="noopener noreferrer">)html"
      R"html(Contact Morvelin Support</a>)html";
  return footer;
}

bool ContainsURL(std::string_view text) {
  std::string lower = textops::ToLower(text);
  for (std::string_view marker : {"http://", "https://", "ftp://", "data:", "www.", "mailto:"}) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return ContainsURLLike(text);
}

bool ContainsURLLikeContent(std::string_view text) { return ContainsURL(text) || ContainsDomainLike(text); }

Result<void> ValidateEmailHeaderText(std::string_view field, const std::optional<std::string>& text,
                                     size_t limit) {
  if (!text) return {};
  std::string_view t = textops::TrimSpace(*text);
  if (t.empty()) return {};
  if (RuneCount(t) > limit) return Fail("{} cannot be longer than {} characters", field, limit);
  if (t.find_first_of("\r\n") != std::string_view::npos)
    return Fail("{} cannot contain newline characters", field);
  for (size_t i = 0; i < t.size();) {
    size_t size = 0;
    char32_t r = strconv::DecodeRune(t.substr(i), &size);
    if (size == 0) size = 1;
    if (r <= 0xFF && (r < 0x20 || (r >= 0x7F && r <= 0x9F))) {
      return Fail("{} cannot contain control characters", field);
    }
    i += size;
  }
  if (ContainsURLLikeContent(t)) return Fail("{} cannot contain urls", field);
  return {};
}

Result<void> ValidateEmailCustomizationFooterHTMLSize(std::string_view footer) {
  if (footer.size() > kMaxFooterBytes)
    return Fail("footer_html cannot be longer than {} bytes", kMaxFooterBytes);
  return {};
}

Result<std::pair<std::string, std::string>> SanitizeEmailCustomizationFooterHTML(std::string_view footer) {
  MORVELIN_TRY_VOID(ValidateEmailCustomizationFooterHTMLSize(footer));
  std::string_view trimmed = textops::TrimSpace(footer);
  if (trimmed.empty()) return std::pair<std::string, std::string>{};
  std::string html(textops::TrimSpace(SanitizeFooterHTML(trimmed)));
  if (html.empty()) return Fail("footer_html contains no allowed content");
  std::string text = CollapseWhiteSpace(StripHTML(html));
  return std::pair{std::move(html), std::move(text)};
}

Result<void> NormalizeAndValidate(EmailCustomization* c) {
  if (c == nullptr) return {};
  MORVELIN_TRY_VOID(ValidateEmailHeaderText("sender_name", c->SenderName, kMaxSenderNameChars));
  MORVELIN_TRY_VOID(ValidateEmailHeaderText("subject", c->Subject, kMaxSubjectChars));
  if (!c->FooterHTML) return {};
  if (textops::TrimSpace(*c->FooterHTML).empty()) {
    UseDefaultFooter(c);
    return {};
  }
  if (auto size = ValidateEmailCustomizationFooterHTMLSize(*c->FooterHTML); !size) {
    UseDefaultFooter(c);
    return size;
  }
  auto sanitized = SanitizeEmailCustomizationFooterHTML(*c->FooterHTML);
  if (!sanitized) {
    UseDefaultFooter(c);
    return Fail(Wrapf(sanitized.error(), "invalid footer_html: {}"));
  }
  const auto& [html, text] = *sanitized;
  if (text.empty() || RuneCount(text) > kMaxFooterTextChars) {
    UseDefaultFooter(c);
    return Fail("footer_html cannot be longer than {} characters", kMaxFooterTextChars);
  }
  c->FooterHTML = html;
  return {};
}

// ---- the whole update ----

Result<void> AccountGeneralSettings::ValidateInput(const AccountGeneralSettings& stored) {
  if (PasswordPolicy) MORVELIN_TRY_VOID(PasswordPolicy->Validate());
  MORVELIN_TRY_VOID(SharingPolicy.ValidateInput());
  MORVELIN_TRY_VOID(AuthUsageEvent.ValidateInput());
  MORVELIN_TRY_VOID(ItemUsageEvent.ValidateInput());
  MORVELIN_TRY_VOID(DynamicSecretMaxTtl.ValidateInput());
  MORVELIN_TRY_VOID(RotationSecretMaxInterval.ValidateInput());
  MORVELIN_TRY_VOID(AllowedClientsIps.Validate(stored.AllowedClientsIps.CIDRWhitelist));
  MORVELIN_TRY_VOID(AllowedTrustedGatewaysIps.Validate(stored.AllowedTrustedGatewaysIps.CIDRWhitelist));
  MORVELIN_TRY_VOID(AllowedClientType.Validate(stored.AllowedClientType.ClientTypes));
  MORVELIN_TRY_VOID(PasswordExpirationInfo.Validate());
  if (DefaultHomePage) MORVELIN_TRY_VOID(DefaultHomePage->Validate());
  if (DefaultAuthMethod) MORVELIN_TRY_VOID(types::ValidateInput(&*DefaultAuthMethod));
  MORVELIN_TRY_VOID(ItemLocking.ValidateInput());
  if (PersonalFolderGlobalMapping) MORVELIN_TRY_VOID(types::ValidateInput(&*PersonalFolderGlobalMapping));
  if (EmailCustomization) MORVELIN_TRY_VOID(NormalizeAndValidate(&*EmailCustomization));
  return {};
}

}  // namespace morvelin::types

MORVELIN_TYPES_ACCOUNT_SETTINGS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
