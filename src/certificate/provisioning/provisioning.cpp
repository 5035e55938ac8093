#include "certificate/provisioning/provisioning.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/json.h"
#include "core/reflect.h"
#include "core/strconv.h"
#include "infra/utils/netip.h"
#include "infra/utils/utils.h"
#include "platform/aws_regions.h"

namespace morvelin::certificate::provisioning {

namespace {

constexpr std::array<std::string_view, 7> kDays{"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
constexpr size_t kMaxF5Component = 255;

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

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string attrOf(const std::map<std::string, std::string>& a, std::string_view key) {
  auto it = a.find(std::string(key));
  return it == a.end() ? "" : utils::TrimSpace(it->second);
}

bool hasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Code points of UTF-8 text (bytes that do not start one are not counted).
size_t runes(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

Result<void> validateF5SSLProfileComponent(std::string_view text, std::string_view what) {
  if (utils::TrimSpace(text).empty()) return Fail("missing {}", what);
  if (text.size() > kMaxF5Component) return Fail("invalid {}: longer than {} characters", what, kMaxF5Component);
  if (text == "." || text == "..") return Fail("invalid {} {}: is not a valid path component", what, strconv::Quote(text));
  for (unsigned char c : text) {
    if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') {
      return Fail("invalid {} {}: only letters, digits, and the characters . _ - are allowed", what,
                  strconv::Quote(text));
    }
  }
  return {};
}

// The partition of a certificate object path: "Name" is in Common,
// "/Partition/Name" in Partition.
Result<std::string> certificatePartition(std::string_view path) {
  if (utils::TrimSpace(path).empty()) return Fail("empty f5 object path");
  if (!path.starts_with('/')) {
    if (path.find('/') != std::string_view::npos) {
      return Fail("invalid f5 object path {}: only /Partition/Name paths are supported", strconv::Quote(path));
    }
    return std::string("Common");
  }
  const auto parts = splitAt(path.substr(1), '/');
  if (parts.size() == 1 || (parts.size() == 2 && parts[1].empty())) {
    return Fail("f5 object path {} has no object name", strconv::Quote(path));
  }
  if (parts.size() != 2) {
    return Fail("invalid f5 object path {}: only /Partition/Name paths are supported", strconv::Quote(path));
  }
  for (const auto& p : parts) {
    if (p.empty() || p == "." || p == "..") {
      return Fail("invalid f5 object path {}: {} is not a valid path component", strconv::Quote(path),
                  strconv::Quote(p));
    }
  }
  return parts[0];
}

struct f5ProfileJSON {
  std::string Type, Partition, Name;
  void Reflect(reflect::Fields& f) {
    f("Type", Type, R"(json:"type")");
    f("Partition", Partition, R"(json:"partition,omitempty")");
    f("Name", Name, R"(json:"name")");
  }
};

bool validHostLabel(std::string_view l) {
  if (l.empty() || l.size() > 63 || l.front() == '-' || l.back() == '-') return false;
  return std::all_of(l.begin(), l.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

}  // namespace

// ---- schedule -------------------------------------------------------------------

Result<std::optional<ProvisioningSchedule>> ParseProvisioningSchedule(const std::map<std::string, std::string>& attrs) {
  const std::string days = attrOf(attrs, kScheduleDaysKey);
  const std::string time = attrOf(attrs, kScheduleTimeKey);
  if (days.empty() && time.empty()) return std::optional<ProvisioningSchedule>{};
  if (days.empty() || time.empty()) return Fail("{} and {} must be set together", kScheduleDaysKey, kScheduleTimeKey);
  ProvisioningSchedule s;
  for (const auto& entry : splitAt(days, ',')) {
    const std::string d = lower(utils::TrimSpace(entry));
    auto it = std::find(kDays.begin(), kDays.end(), d);
    if (it == kDays.end()) {
      return Fail("invalid {} value {}: use a comma-separated list of sun,mon,tue,wed,thu,fri,sat", kScheduleDaysKey,
                  strconv::Quote(d));
    }
    const int day = static_cast<int>(it - kDays.begin());
    if (std::find(s.Days.begin(), s.Days.end(), day) == s.Days.end()) s.Days.push_back(day);
  }
  const bool shaped = time.size() == 5 && time[2] == ':' && isDigits(time.substr(0, 2)) && isDigits(time.substr(3));
  if (shaped) {
    s.Hour = std::stoi(time.substr(0, 2));
    s.Minute = std::stoi(time.substr(3));
  }
  if (!shaped || s.Hour > 23 || s.Minute > 59) {
    return Fail("invalid {} value {}: use HH:MM (24-hour, UTC)", kScheduleTimeKey, strconv::Quote(time));
  }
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
  if (runes(alias) > 128) return Fail("invalid key-alias: must be at most {} characters", 128);
  if (hasControl(alias)) return Fail("invalid key-alias: must not contain control characters");
  return {};
}

Result<void> ValidateAcmCertificateArn(std::string_view arn) {
  const auto parts = splitAt(arn, ':');
  std::string resource;
  for (size_t i = 5; i < parts.size(); ++i) resource += (i > 5 ? ":" : "") + parts[i];
  const bool shaped = parts.size() >= 6 && parts[0] == "arn" && !parts[1].empty() && parts[2] == "acm" &&
                      !parts[3].empty() && parts[4].size() == 12 && isDigits(parts[4]) &&
                      resource.starts_with("certificate/") && resource.size() > 12;
  if (!shaped) {
    return Fail("invalid ACM certificate ARN {}: expected arn:<partition>:acm:<region>:<account-id>:certificate/<id>",
                strconv::Quote(arn));
  }
  if (!platform::aws::IsAllowedAwsRegion(parts[3])) {
    return Fail("invalid ACM certificate ARN {}: invalid AWS region {}", strconv::Quote(arn), strconv::Quote(parts[3]));
  }
  return {};
}

Result<void> ValidateAcmCertificateName(std::string_view name) {
  constexpr size_t kMax = 256;
  const bool ok = !name.empty() && name.size() <= kMax && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || std::string_view(" _.:/=+-@").find(static_cast<char>(c)) != std::string_view::npos;
  });
  if (!ok) {
    return Fail("invalid ACM certificate name {}: must be 1-{} characters of letters, digits, spaces, and _ . : / = + - @",
                strconv::Quote(name), kMax);
  }
  return {};
}

Result<void> ValidateGcpLocationScope(std::string_view scope) {
  bool ok = scope == "global";
  if (!ok && !scope.empty()) {
    // Lower-case words joined by hyphens, the last one ending in digits.
    size_t digits = scope.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(scope[digits - 1]))) --digits;
    const std::string_view words = scope.substr(0, digits);
    ok = digits < scope.size() && !words.empty();
    for (const auto& w : splitAt(words, '-')) {
      ok = ok && !w.empty() && std::all_of(w.begin(), w.end(), [](unsigned char c) { return c >= 'a' && c <= 'z'; });
    }
  }
  if (!ok) {
    return Fail("invalid GCP location scope {}: must be {} or a region such as us-central1", strconv::Quote(scope),
                strconv::Quote("global"));
  }
  return {};
}

Result<void> ValidateGcpCertificateID(std::string_view id) {
  const bool ok = !id.empty() && id.size() <= 63 && id.front() >= 'a' && id.front() <= 'z' && id.back() != '-' &&
                  std::all_of(id.begin(), id.end(), [](unsigned char c) {
                    return (c >= 'a' && c <= 'z') || std::isdigit(c) || c == '-';
                  });
  if (!ok) {
    return Fail(
        "invalid GCP certificate name {}: must be 1-63 characters of lowercase letters, digits, and hyphens, start "
        "with a letter, and not end with a hyphen",
        strconv::Quote(id));
  }
  return {};
}

// ---- F5 BIG-IP ------------------------------------------------------------------

Result<void> validateF5SSLProfile(const F5SSLProfileBinding& p) {
  if (p.Type != "client-ssl" && p.Type != "server-ssl") {
    return Fail("invalid ssl profile type {}: must be {} or {}", strconv::Quote(p.Type), "client-ssl", "server-ssl");
  }
  MORVELIN_TRY_VOID(validateF5SSLProfileComponent(p.Name, "ssl profile name"));
  if (p.Partition.empty()) return {};
  if (p.Partition.size() > kMaxF5Component) {
    return Fail("invalid ssl profile partition: longer than {} characters", kMaxF5Component);
  }
  for (const auto& c : splitAt(p.Partition, '/')) {
    if (utils::TrimSpace(c).empty() || c == "." || c == "..") {
      return Fail("invalid ssl profile partition {}: {} is not a valid path component", strconv::Quote(p.Partition),
                  strconv::Quote(c));
    }
    if (auto r = validateF5SSLProfileComponent(c, "ssl profile partition"); !r) {
      return Fail(Wrapf(r.error(), "invalid ssl profile partition {}: {}", strconv::Quote(p.Partition)));
    }
  }
  return {};
}

Result<std::vector<F5SSLProfileBinding>> ParseF5SSLProfileSpecs(const std::vector<std::string>& specs) {
  std::vector<F5SSLProfileBinding> out;
  for (const auto& spec : specs) {
    for (const auto& raw : splitAt(spec, ',')) {
      const std::string piece = utils::TrimSpace(raw);
      if (piece.empty()) continue;
      const auto parts = splitAt(piece, ':');
      if (parts.size() != 3) {
        return Fail("invalid ssl profile {}: expected format <type>:<partition>:<name>, for example {}:Common:my-profile",
                    strconv::Quote(piece), "client-ssl");
      }
      F5SSLProfileBinding p{lower(utils::TrimSpace(parts[0])), utils::TrimSpace(parts[1]), utils::TrimSpace(parts[2])};
      MORVELIN_TRY_VOID(validateF5SSLProfile(p));
      if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
    }
  }
  if (out.size() > kMaxF5SSLProfiles) {
    return Fail("too many ssl profiles: {}, the maximum is {}", out.size(), kMaxF5SSLProfiles);
  }
  return out;
}

Result<void> ValidateF5SSLProfiles(const std::vector<F5SSLProfileBinding>& profiles, std::string_view certificatePath) {
  if (profiles.size() > kMaxF5SSLProfiles) {
    return Fail("too many ssl profiles: {}, the maximum is {}", profiles.size(), kMaxF5SSLProfiles);
  }
  for (const auto& p : profiles) MORVELIN_TRY_VOID(validateF5SSLProfile(p));
  if (profiles.empty()) return {};
  std::string partition = "Common";
  if (!utils::TrimSpace(certificatePath).empty()) {
    auto got = certificatePartition(certificatePath);
    if (!got) return Fail(Wrapf(got.error(), "cannot bind ssl profiles without a valid certificate path: {}"));
    partition = *got;
  }
  for (const auto& p : profiles) {
    const std::string first = p.Partition.substr(0, p.Partition.find('/'));
    if (!first.empty() && first != partition) {
      return Fail("invalid partition {} for ssl profile {}: must be empty or the certificate's partition {}",
                  strconv::Quote(p.Partition), strconv::Quote(p.Name), strconv::Quote(partition));
    }
  }
  return {};
}

Result<std::string> MarshalF5SSLProfiles(const std::vector<F5SSLProfileBinding>& profiles) {
  if (profiles.empty()) return std::string();
  std::vector<f5ProfileJSON> records;
  for (const auto& p : profiles) records.push_back({p.Type, p.Partition, p.Name});
  auto text = json::Marshal(records);
  if (!text) return Fail(Wrapf(text.error(), "failed to encode f5 ssl profiles: {}"));
  return *text;
}

Result<void> ValidateF5SyncDeviceGroup(std::string_view group) {
  if (group.empty()) return {};
  if (group.starts_with('-')) return Fail("invalid sync device group {}: must not start with -", strconv::Quote(group));
  return validateF5SSLProfileComponent(group, "sync device group");
}

// ---- IIS ------------------------------------------------------------------------

std::map<std::string, std::string> IISAttributes(const IISBindingConfig& c) {
  std::string addresses;
  for (const auto& a : splitAt(c.IPAddress, ',')) {
    const std::string t = utils::TrimSpace(a);
    if (!t.empty()) addresses += (addresses.empty() ? "" : ",") + t;
  }
  return {{"iis_website_name", c.SiteName},
          {"iis_create_binding", c.CreateBinding ? "true" : "false"},
          {"iis_binding_ip_address", addresses},
          {"iis_binding_port", c.Port == 0 ? "" : std::to_string(c.Port)},
          {"iis_binding_hostname", c.Hostname},
          {"iis_restart_website", c.RestartSite ? "true" : "false"}};
}

Result<void> ValidateIISProvisioning(const std::optional<IISBindingConfig>& c, std::string_view format,
                                     std::string_view certificatePath, std::string_view postProvisionCommand) {
  if (!c) return {};
  if (c->SiteName.empty()) return Fail("iis-website-name is required when any other iis option is set");
  if (c->SiteName.size() > 256) return Fail("iis-website-name must be at most {} characters", 256);
  if (hasControl(c->SiteName)) return Fail("iis-website-name must not contain control characters");
  if (format != "pfx") return Fail("IIS configuration requires PFX format. To enable IIS, set the certificate format to PFX");
  if (!postProvisionCommand.empty()) return Fail("iis-website-name cannot be used together with post-provision-command");
  {
    constexpr std::string_view kPrefix = "cert:\\localmachine\\";
    std::string path = lower(certificatePath);
    bool ok = path.starts_with(kPrefix);
    if (ok) {
      std::string store = path.substr(kPrefix.size());
      if (store.ends_with('\\')) store.pop_back();
      ok = false;
      for (const char* s : {"root", "my", "ca", "authroot", "disallowed", "trustedpeople", "trustedpublisher"})
        ok = ok || store == s;
    }
    if (!ok) {
      return Fail(
          "iis requires a certificate store path of the form Cert:\\LocalMachine\\<store>, where <store> is one of "
          "Root, My, CA, AuthRoot, Disallowed, TrustedPeople, TrustedPublisher (for example Cert:\\LocalMachine\\My)");
    }
  }
  std::vector<std::string> entries;
  for (const auto& a : splitAt(c->IPAddress, ',')) {
    std::string t = utils::TrimSpace(a);
    if (!t.empty()) entries.push_back(std::move(t));
  }
  if (entries.empty()) return Fail("iis-binding-ip-address is required (use * for all unassigned addresses)");
  const bool star = std::find(entries.begin(), entries.end(), "*") != entries.end();
  if (star && entries.size() > 1) return Fail("iis-binding-ip-address must be * or a list of IP addresses, not both");
  if (!star) {
    std::vector<utils::IpAddr> seen;
    for (const auto& e : entries) {
      auto ip = utils::IpAddr::Parse(e);
      if (!ip) return Fail("invalid iis-binding-ip-address entry {}: must be an IP address", strconv::Quote(e));
      if (ip->v4 && e.find(':') != std::string::npos) {
        return Fail("invalid iis-binding-ip-address entry {}: use the IPv4 form of an IPv4-mapped address",
                    strconv::Quote(e));
      }
      if (std::find(seen.begin(), seen.end(), *ip) != seen.end()) {
        return Fail("duplicate IP address {} in iis-binding-ip-address", strconv::Quote(e));
      }
      seen.push_back(*ip);
    }
  }
  if (c->Port < 1 || c->Port > 65535) return Fail("invalid iis-binding-port {}: must be between 1 and 65535", c->Port);
  if (!c->Hostname.empty()) {
    if (c->Hostname.size() > 253) return Fail("iis-binding-hostname must be at most {} characters", 253);
    std::string_view host = c->Hostname;
    if (host.starts_with("*.")) host.remove_prefix(2);
    for (const auto& l : splitAt(host, '.')) {
      if (!validHostLabel(l)) return Fail("invalid iis-binding-hostname {}", strconv::Quote(c->Hostname));
    }
  }
  return {};
}

}  // namespace morvelin::certificate::provisioning
