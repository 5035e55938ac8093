#include "certificate/provisioning/provisioning.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/ascii.h"
#include "core/json.h"
#include "core/strconv.h"
#include "infra/regex/regex.h"
#include "infra/utils/netip.h"
#include "infra/utils/utils.h"
#include "platform/aws_regions.h"

namespace morvelin::certificate::provisioning {

namespace {

constexpr std::array<std::string_view, 7> kDays{"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
constexpr std::array<std::string_view, 7> kWindowsStores{"Root",       "My",           "CA",  "AuthRoot",
                                                         "Disallowed", "TrustedPeople", "TrustedPublisher"};
constexpr size_t kMaxF5Component = 255;
constexpr size_t kMaxAcmName = 256;
constexpr size_t kMaxKeyAlias = 128;
constexpr size_t kMaxSiteName = 256;
constexpr size_t kMaxHostname = 253;

std::vector<std::string> splitAt(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

std::string attrOf(const std::map<std::string, std::string>& a, std::string_view key) {
  auto it = a.find(std::string(key));
  return it == a.end() ? "" : utils::TrimSpace(it->second);
}

// Calls f on each code point (a byte that starts no valid sequence counts as
// one); stops when f returns false.
template <class F>
void eachRune(std::string_view s, F f) {
  for (size_t i = 0; i < s.size();) {
    size_t n = 0;
    const char32_t r = strconv::DecodeRune(s.substr(i), &n);
    if (!f(r)) return;
    i += n == 0 ? 1 : n;
  }
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  eachRune(s, [&](char32_t) { return ++n, true; });
  return n;
}

// U+0000 to U+001F and U+007F to U+009F.
bool hasControl(std::string_view s) {
  bool found = false;
  eachRune(s, [&](char32_t r) {
    found = r <= 0x1F || (r >= 0x7F && r <= 0x9F);
    return !found;
  });
  return found;
}

Error userErrorf(std::string message) {
  Error inner(message);
  return Error::WithPayload(std::move(message), UserError{}, std::move(inner));
}

const rx::Pattern& acmNamePattern() {
  static const rx::Pattern p(rx::Pattern::Utf8{}, R"(^[\p{L}\p{Z}\p{N}_.:/=+\-@]+$)");
  return p;
}
const rx::Pattern& accountIdPattern() {
  static const rx::Pattern p(R"(^[0-9]{12}$)");
  return p;
}
const rx::Pattern& gcpNamePattern() {
  static const rx::Pattern p(R"(^[a-z]([a-z0-9-]{0,61}[a-z0-9])?$)");
  return p;
}
const rx::Pattern& gcpRegionPattern() {
  static const rx::Pattern p(R"(^[a-z]+(-[a-z]+)+[0-9]+$)");
  return p;
}
const rx::Pattern& f5ComponentPattern() {
  static const rx::Pattern p(R"(^[A-Za-z0-9._-]+$)");
  return p;
}
const rx::Pattern& hostLabelPattern() {
  static const rx::Pattern p(R"(^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$)");
  return p;
}

Result<void> validateF5SSLProfileComponent(std::string_view label, std::string_view value) {
  if (utils::TrimSpace(value).empty()) return Fail("missing {}", label);
  if (value.size() > kMaxF5Component) return Fail("invalid {}: longer than {} characters", label, kMaxF5Component);
  if (value == "." || value == "..") {
    return Fail("invalid {} {}: is not a valid path component", label, strconv::Quote(value));
  }
  if (!f5ComponentPattern().Matches(value)) {
    return Fail("invalid {} {}: only letters, digits, and the characters . _ - are allowed", label,
                strconv::Quote(value));
  }
  return {};
}

// The partition of an SSL profile and the folder path inside it; both empty
// for the certificate's own partition.
Result<std::pair<std::string, std::string>> splitF5ProfilePartition(std::string_view partition) {
  const std::string p = utils::TrimSpace(partition);
  if (p.empty()) return std::pair<std::string, std::string>{};
  if (p.size() > kMaxF5Component) return Fail("invalid ssl profile partition: longer than {} characters", kMaxF5Component);
  const auto parts = splitAt(p, '/');
  for (const auto& c : parts) {
    if (utils::TrimSpace(c).empty() || c == "." || c == "..") {
      return Fail("invalid ssl profile partition {}: {} is not a valid path component", strconv::Quote(p),
                  strconv::Quote(c));
    }
    if (auto r = validateF5SSLProfileComponent("ssl profile partition", c); !r) {
      return Fail(Wrapf(r.error(), "invalid ssl profile partition {}: {}", strconv::Quote(p)));
    }
  }
  std::string folders;
  for (size_t i = 1; i < parts.size(); ++i) folders += (i > 1 ? "/" : "") + parts[i];
  return std::pair{parts[0], folders};
}

Result<F5SSLProfileBinding> parseF5SSLProfileSpec(const std::string& piece) {
  const auto parts = splitAt(piece, ':');
  if (parts.size() != 3) {
    return Fail("invalid ssl profile {}: expected format <type>:<partition>:<name>, for example {}:Common:my-profile",
                strconv::Quote(piece), "client-ssl");
  }
  F5SSLProfileBinding b;
  b.Type = AsciiLower(utils::TrimSpace(parts[0]));
  b.Partition = utils::TrimSpace(parts[1]);
  b.Name = utils::TrimSpace(parts[2]);
  return b;
}

bool sameBinding(const F5SSLProfileBinding& a, const F5SSLProfileBinding& b) {
  return a.Type == b.Type && a.Partition == b.Partition && a.Name == b.Name;
}

Result<void> validateF5SSLProfileShapes(const std::vector<F5SSLProfileBinding>& profiles) {
  if (profiles.size() > kMaxF5SSLProfiles) {
    return Fail("too many ssl profiles: {}, the maximum is {}", profiles.size(), kMaxF5SSLProfiles);
  }
  for (const auto& p : profiles) MORVELIN_TRY_VOID(validateF5SSLProfile(p));
  return {};
}

// The entries of an address list, trimmed; empty entries stay.
std::vector<std::string> iisBindingIPs(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  for (const auto& e : splitAt(text, ',')) out.push_back(utils::TrimSpace(e));
  return out;
}

Result<void> validateIISBindingIPs(const std::vector<std::string>& entries) {
  if (std::find(entries.begin(), entries.end(), "*") != entries.end()) {
    if (entries.size() != 1) return Fail("iis-binding-ip-address must be * or a list of IP addresses, not both");
    return {};
  }
  std::vector<std::string> seen;
  for (const auto& e : entries) {
    // No zone and no prefix length.
    auto ip = e.find_first_of("%/") == std::string::npos ? utils::IpAddr::Parse(e) : std::nullopt;
    if (!ip) return Fail("invalid iis-binding-ip-address entry {}: must be an IP address", strconv::Quote(e));
    if (ip->v4 && e.find(':') != std::string::npos) {
      return Fail("invalid iis-binding-ip-address entry {}: use the IPv4 form of an IPv4-mapped address",
                  strconv::Quote(e));
    }
    std::string canonical = ip->String();
    if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) {
      return Fail("duplicate IP address {} in iis-binding-ip-address", strconv::Quote(e));
    }
    seen.push_back(std::move(canonical));
  }
  return {};
}

Result<void> validateIISHostname(std::string_view host) {
  if (host.size() > kMaxHostname) return Fail("iis-binding-hostname must be at most {} characters", kMaxHostname);
  std::string_view rest = host;
  if (rest.starts_with("*.")) rest.remove_prefix(2);
  for (const auto& l : splitAt(rest, '.')) {
    if (!hostLabelPattern().Matches(l)) return Fail("invalid iis-binding-hostname {}", strconv::Quote(host));
  }
  return {};
}

// "HH:MM", each part exactly two characters, a decimal number that may carry
// a sign.
std::optional<std::pair<int, int>> parseScheduleTime(std::string_view t) {
  const auto parts = splitAt(t, ':');
  if (parts.size() != 2 || parts[0].size() != 2 || parts[1].size() != 2) return std::nullopt;
  auto number = [](std::string_view s) -> std::optional<int> {
    int sign = 1;
    if (s.front() == '+' || s.front() == '-') {
      sign = s.front() == '-' ? -1 : 1;
      s.remove_prefix(1);
    }
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return std::nullopt;
    }
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return sign * v;
  };
  auto h = number(parts[0]), m = number(parts[1]);
  if (!h || !m || *h < 0 || *h > 23 || *m < 0 || *m > 59) return std::nullopt;
  return std::pair{*h, *m};
}

}  // namespace

bool IsUserError(const Error& err) { return err.As<UserError>() != nullptr; }

// ---- schedule -------------------------------------------------------------------

bool HasProvisioningSchedule(const std::map<std::string, std::string>& attrs) {
  return !attrOf(attrs, kScheduleDaysKey).empty() || !attrOf(attrs, kScheduleTimeKey).empty();
}

Result<std::optional<ProvisioningSchedule>> ParseProvisioningSchedule(const std::map<std::string, std::string>& attrs) {
  const std::string days = attrOf(attrs, kScheduleDaysKey);
  const std::string time = attrOf(attrs, kScheduleTimeKey);
  if (days.empty() && time.empty()) return std::optional<ProvisioningSchedule>{};
  if (days.empty() || time.empty()) {
    return Fail(userErrorf(fmt::format("{} and {} must be set together", kScheduleDaysKey, kScheduleTimeKey)));
  }
  ProvisioningSchedule s;
  for (const auto& piece : splitAt(days, ',')) {
    auto it = std::find(kDays.begin(), kDays.end(), AsciiLower(utils::TrimSpace(piece)));
    if (it == kDays.end()) {
      return Fail(userErrorf(fmt::format("invalid {} value {}: use a comma-separated list of sun,mon,tue,wed,thu,fri,sat",
                                         kScheduleDaysKey, strconv::Quote(piece))));
    }
    const int day = static_cast<int>(it - kDays.begin());
    if (std::find(s.Days.begin(), s.Days.end(), day) == s.Days.end()) s.Days.push_back(day);
  }
  auto hm = parseScheduleTime(time);
  if (!hm) {
    return Fail(userErrorf(
        fmt::format("invalid {} value {}: use HH:MM (24-hour, UTC)", kScheduleTimeKey, strconv::Quote(time))));
  }
  s.Hour = hm->first;
  s.Minute = hm->second;
  return std::optional<ProvisioningSchedule>(s);
}

std::string describeProvisioningSchedule(const ProvisioningSchedule& s) {
  static constexpr std::array<std::string_view, 7> kNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::string days;
  for (int d : s.Days) days += (days.empty() ? "" : ", ") + std::string(kNames.at(static_cast<size_t>(d)));
  return fmt::format("{} at {:02d}:{:02d} UTC", days, s.Hour, s.Minute);
}

// ---- names ----------------------------------------------------------------------

Result<void> ValidateKeyAlias(std::string_view alias) {
  if (alias.empty()) return {};
  if (utils::TrimSpace(alias) != alias) {
    return Fail("invalid key-alias {}: must not have leading or trailing whitespace", strconv::Quote(alias));
  }
  if (runeCount(alias) > kMaxKeyAlias) return Fail("invalid key-alias: must be at most {} characters", kMaxKeyAlias);
  if (hasControl(alias)) return Fail("invalid key-alias: must not contain control characters");
  return {};
}

std::optional<AwsArn> splitAwsArn(std::string_view arn) {
  if (!arn.starts_with("arn:")) return std::nullopt;
  std::string_view rest = arn.substr(4);
  std::array<std::string, 4> head;
  for (auto& part : head) {
    const size_t at = rest.find(':');
    if (at == std::string_view::npos) return std::nullopt;
    part = std::string(rest.substr(0, at));
    rest.remove_prefix(at + 1);
  }
  return AwsArn{head[0], head[1], head[2], head[3], std::string(rest)};
}

Result<void> ValidateAcmCertificateArn(std::string_view arn) {
  const auto a = splitAwsArn(arn);
  const bool shaped = a && a->Service == "acm" && !a->Region.empty() && accountIdPattern().Matches(a->AccountID) &&
                      a->Resource.starts_with("certificate/") && a->Resource.size() > 12;
  if (!shaped) {
    return Fail("invalid ACM certificate ARN {}: expected arn:<partition>:acm:<region>:<account-id>:certificate/<id>",
                strconv::Quote(arn));
  }
  if (!platform::aws::IsAllowedAwsRegion(a->Region)) {
    return Fail("invalid ACM certificate ARN {}: invalid AWS region {}", strconv::Quote(arn), strconv::Quote(a->Region));
  }
  return {};
}

Result<void> ValidateAcmCertificateName(std::string_view name) {
  if (runeCount(name) > kMaxAcmName || !acmNamePattern().Matches(name)) {
    return Fail("invalid ACM certificate name {}: must be 1-{} characters of letters, digits, spaces, and _ . : / = + - @",
                strconv::Quote(name), kMaxAcmName);
  }
  return {};
}

Result<void> ValidateGcpLocationScope(std::string_view scope) {
  if (scope != "global" && !gcpRegionPattern().Matches(scope)) {
    return Fail("invalid GCP location scope {}: must be {} or a region such as us-central1", strconv::Quote(scope),
                strconv::Quote("global"));
  }
  return {};
}

Result<void> ValidateGcpCertificateID(std::string_view id) {
  if (!gcpNamePattern().Matches(id)) {
    return Fail(
        "invalid GCP certificate name {}: must be 1-63 characters of lowercase letters, digits, and hyphens, start "
        "with a letter, and not end with a hyphen",
        strconv::Quote(id));
  }
  return {};
}

// ---- F5 BIG-IP ------------------------------------------------------------------

Result<std::pair<std::string, std::string>> parseF5ObjectPath(std::string_view path) {
  const std::string p = utils::TrimSpace(path);
  if (p.empty()) return Fail("empty f5 object path");
  if (p.ends_with('/')) return Fail("f5 object path {} has no object name", strconv::Quote(p));
  std::string_view inner = p;
  while (inner.starts_with('/')) inner.remove_prefix(1);
  while (inner.ends_with('/')) inner.remove_suffix(1);
  const auto parts = splitAt(inner, '/');
  for (const auto& c : parts) {
    if (c.empty() || c == "." || c == "..") {
      return Fail("invalid f5 object path {}: {} is not a valid path component", strconv::Quote(p), strconv::Quote(c));
    }
  }
  if (parts.size() == 1) return std::pair<std::string, std::string>{"Common", parts[0]};
  if (parts.size() == 2) return std::pair{parts[0], parts[1]};
  return Fail("invalid f5 object path {}: only /Partition/Name paths are supported", strconv::Quote(p));
}

Result<void> validateF5SSLProfile(const F5SSLProfileBinding& p) {
  if (p.Type != "client-ssl" && p.Type != "server-ssl") {
    return Fail("invalid ssl profile type {}: must be {} or {}", strconv::Quote(p.Type), "client-ssl", "server-ssl");
  }
  MORVELIN_TRY_VOID(validateF5SSLProfileComponent("ssl profile name", p.Name));
  MORVELIN_TRY_VOID(splitF5ProfilePartition(p.Partition));
  return {};
}

Result<std::vector<F5SSLProfileBinding>> ParseF5SSLProfileSpecs(const std::vector<std::string>& specs) {
  std::vector<F5SSLProfileBinding> parsed;
  for (const auto& spec : specs) {
    for (const auto& raw : splitAt(spec, ',')) {
      const std::string piece = utils::TrimSpace(raw);
      if (piece.empty()) continue;
      MORVELIN_TRY(b, parseF5SSLProfileSpec(piece));
      MORVELIN_TRY_VOID(validateF5SSLProfile(b));
      parsed.push_back(std::move(b));
    }
  }
  std::vector<F5SSLProfileBinding> out;
  for (auto& b : parsed) {
    if (std::none_of(out.begin(), out.end(), [&](const auto& o) { return sameBinding(o, b); })) out.push_back(std::move(b));
  }
  MORVELIN_TRY_VOID(validateF5SSLProfileShapes(out));
  return out;
}

Result<void> ValidateF5SSLProfiles(const std::vector<F5SSLProfileBinding>& profiles, std::string_view certificatePath) {
  MORVELIN_TRY_VOID(validateF5SSLProfileShapes(profiles));
  if (profiles.empty()) return {};
  std::string certPartition = "Common";
  if (!utils::TrimSpace(certificatePath).empty()) {
    auto got = parseF5ObjectPath(certificatePath);
    if (!got) return Fail(Wrapf(got.error(), "cannot bind ssl profiles without a valid certificate path: {}"));
    certPartition = got->first;
  }
  for (const auto& p : profiles) {
    MORVELIN_TRY(split, splitF5ProfilePartition(p.Partition));
    if (!split.first.empty() && split.first != certPartition) {
      return Fail("invalid partition {} for ssl profile {}: must be empty or the certificate's partition {}",
                  strconv::Quote(p.Partition), strconv::Quote(p.Name), strconv::Quote(certPartition));
    }
  }
  return {};
}

Result<std::string> MarshalF5SSLProfiles(const std::vector<F5SSLProfileBinding>& profiles) {
  if (profiles.empty()) return std::string();
  auto text = json::Marshal(profiles);
  if (!text) return Fail(Wrapf(text.error(), "failed to encode f5 ssl profiles: {}"));
  return *text;
}

Result<void> ValidateF5SyncDeviceGroup(std::string_view group) {
  if (group.empty()) return {};
  if (group.starts_with('-')) return Fail("invalid sync device group {}: must not start with -", strconv::Quote(group));
  return validateF5SSLProfileComponent("sync device group", group);
}

// ---- IIS ------------------------------------------------------------------------

std::map<std::string, std::string> IISAttributes(const IISBindingConfig& c) {
  std::string addresses;
  const auto entries = splitAt(c.IPAddress, ',');
  for (size_t i = 0; i < entries.size(); ++i) addresses += (i > 0 ? "," : "") + utils::TrimSpace(entries[i]);
  return {{"iis_website_name", c.SiteName},
          {"iis_create_binding", c.CreateBinding ? "true" : "false"},
          {"iis_binding_ip_address", addresses},
          {"iis_binding_port", c.Port == 0 ? "" : std::to_string(c.Port)},
          {"iis_binding_hostname", c.Hostname},
          {"iis_restart_website", c.RestartSite ? "true" : "false"}};
}

std::pair<std::string, bool> IISCertificateStore(std::string_view certificatePath) {
  constexpr std::string_view kPrefix = "cert:\\localmachine\\";
  if (certificatePath.size() < kPrefix.size() || AsciiLower(certificatePath.substr(0, kPrefix.size())) != kPrefix) {
    return {"", false};
  }
  std::string_view store = certificatePath.substr(kPrefix.size());
  if (store.ends_with('\\')) store.remove_suffix(1);
  for (std::string_view s : kWindowsStores) {
    if (store == s) return {std::string(s), true};
  }
  return {"", false};
}

Result<void> ValidateIISProvisioning(const std::optional<IISBindingConfig>& c, std::string_view format,
                                     std::string_view certificatePath, std::string_view postProvisionCommand) {
  if (!c) return {};
  if (c->SiteName.empty()) return Fail("iis-website-name is required when any other iis option is set");
  if (c->SiteName.size() > kMaxSiteName) return Fail("iis-website-name must be at most {} characters", kMaxSiteName);
  if (hasControl(c->SiteName)) return Fail("iis-website-name must not contain control characters");
  if (format != "pfx") return Fail("IIS configuration requires PFX format. To enable IIS, set the certificate format to PFX");
  if (!postProvisionCommand.empty()) return Fail("iis-website-name cannot be used together with post-provision-command");
  if (!IISCertificateStore(certificatePath).second) {
    return Fail(
        "iis requires a certificate store path of the form Cert:\\LocalMachine\\<store>, where <store> is one of "
        "Root, My, CA, AuthRoot, Disallowed, TrustedPeople, TrustedPublisher (for example Cert:\\LocalMachine\\My)");
  }
  if (c->IPAddress.empty()) return Fail("iis-binding-ip-address is required (use * for all unassigned addresses)");
  MORVELIN_TRY_VOID(validateIISBindingIPs(iisBindingIPs(c->IPAddress)));
  if (c->Port < 1 || c->Port > 65535) return Fail("invalid iis-binding-port {}: must be between 1 and 65535", c->Port);
  if (!c->Hostname.empty()) MORVELIN_TRY_VOID(validateIISHostname(c->Hostname));
  return {};
}

}  // namespace morvelin::certificate::provisioning
