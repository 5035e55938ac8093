#include "importers/active_directory/active_directory.h"

#include <cstdio>
#include <cstdlib>

#include "core/ascii.h"
#include "core/strconv.h"
#include "gateway/requests/target_lookup.h"
#include "importers/common/inventory.h"
#include "infra/log/log.h"
#include "infra/rbac/rbac.h"
#include "infra/types/text_ops.h"
#include "remote/ldap/dn.h"

namespace morvelin::importer::active_directory {

bool ADFetcher::MigrateAsWindowsTargets(std::string_view os) const {
  return common::IsWindowsOS(os) && TargetsType == "windows";
}

std::string ADFetcher::hostWithPort(std::string_view host) const {
  const std::string& port = TargetsType == "windows" ? WinrmPort : SshPort;
  if (port.empty()) return std::string(host);
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

std::string ADFetcher::winrmAdminUser() const {
  if (!adminNetBIOSDomain.empty()) return adminNetBIOSDomain + "\\" + AdminUser;
  return AdminUser + "@" + DomainName;
}

void logInfo(ExternalLog* logger, const std::string& line) {
  if (logger) logger->Infof(line);
}
void logError(ExternalLog* logger, const std::string& line) {
  if (logger) logger->Errorf(line);
}

std::string attributeOf(const std::map<std::string, std::string>& attributes, const char* key) {
  auto it = attributes.find(key);
  return it == attributes.end() ? "" : it->second;
}

bool SkipIfNotMatchedOSFilter(std::string_view os, std::string_view filter) {
  if (os.empty() || filter.empty() || filter == "*") return false;
  return !rbac::WildcardMatch(filter, os);
}

bool adDebugEnabled() {
  const char* v = std::getenv("MORVELIN_AD_DEBUG");
  return v != nullptr && std::string_view(v) == "1";
}

void adDebugWrite(std::string_view operation, std::string_view text) {
  adDebugWriteRaw(fmt::format("AD DEBUG: {} - {}", operation, text));
}

void adDebugWriteRaw(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

namespace {

struct Placeholder {
  std::string whole;  // with its braces
  std::string name;
};

// Every "{{name}}" (name: one or more characters other than "}"), left to
// right, without overlap.
std::vector<Placeholder> findPlaceholders(std::string_view text) {
  std::vector<Placeholder> out;
  size_t i = 0;
  while (i + 1 < text.size()) {
    if (text[i] != '{' || text[i + 1] != '{') {
      i++;
      continue;
    }
    size_t j = i + 2;
    while (j < text.size() && text[j] != '}') j++;
    if (j > i + 2 && j + 1 < text.size() && text[j + 1] == '}') {
      out.push_back({std::string(text.substr(i, j + 2 - i)), std::string(text.substr(i + 2, j - i - 2))});
      i = j + 2;
    } else {
      i++;
    }
  }
  return out;
}

bool isAttributeName(std::string_view name) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-') return false;
  }
  return true;
}

// The value of the first attribute whose key equals the name without case.
const std::string* attributeValue(const std::map<std::string, std::string>& attributes, std::string_view name) {
  for (const auto& [key, value] : attributes) {
    if (types::textops::EqualFold(key, name)) return &value;
  }
  return nullptr;
}

bool startsWithFold(std::string_view text, size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() && types::textops::EqualFold(text.substr(at, prefix.size()), prefix);
}

constexpr std::string_view kOUPlaceholder = "{{OU}}";

}  // namespace

Result<std::vector<std::string>> parseDomainUsersPathAttributes(std::string_view pathTemplate) {
  std::vector<std::string> names;
  for (const auto& p : findPlaceholders(pathTemplate)) {
    if (p.name == "USERNAME" || std::find(names.begin(), names.end(), p.name) != names.end()) continue;
    if (!isAttributeName(p.name)) {
      return Fail(
          "invalid placeholder '{}' in domain users path template, attribute name must start with a letter and "
          "contain only letters, digits and '-'",
          p.whole);
    }
    names.push_back(p.name);
  }
  return names;
}

Result<void> validateDomainUsersPathAttributesSchema(const std::map<std::string, remote::ldap::AttributeSchema>& schema,
                                                     const std::vector<std::string>& names) {
  for (const auto& name : names) {
    auto it = schema.find(AsciiLower(name));
    if (it == schema.end()) {
      return Fail("attribute '{}' in domain users path template does not exist in the Active Directory schema", name);
    }
    if (!it->second.IsSingleValued) {
      return Fail(
          "attribute '{}' in domain users path template is multi-valued in the Active Directory schema: only "
          "single-valued attributes are supported",
          name);
    }
    if (it->second.IsBinary) {
      return Fail(
          "attribute '{}' in domain users path template is binary in the Active Directory schema: binary attributes "
          "are not supported",
          name);
    }
  }
  return {};
}

Result<void> validateDomainUsersPathAttributeValues(const std::vector<remote::ldap::User>& users,
                                                    const std::vector<std::string>& names,
                                                    std::string_view adminUser) {
  if (names.empty()) return {};
  std::vector<bool> seen(names.size(), false);
  size_t considered = 0;
  for (const auto& user : users) {
    auto sam = user.Attributes.find("sAMAccountName");
    const std::string account = sam == user.Attributes.end() ? "" : sam->second;
    if (account == adminUser) continue;
    considered++;
    for (size_t i = 0; i < names.size(); i++) {
      const std::string* v = attributeValue(user.Attributes, names[i]);
      if (v && !types::textops::TrimSpace(*v).empty()) seen[i] = true;
    }
  }
  if (considered == 0) return {};
  for (size_t i = 0; i < names.size(); i++) {
    if (!seen[i]) {
      return Fail(
          "attribute '{}' in domain users path template has no value for any of the {} users: the attribute is "
          "empty or the bind user does not have permission to read it",
          names[i], considered);
    }
  }
  return {};
}

std::string pathValueReplace(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c == '/' || c == '*') c = '_';
  }
  return out;
}

std::string resolvePathAttributeValue(const std::map<std::string, std::string>& attributes, std::string_view name) {
  const std::string* v = attributeValue(attributes, name);
  std::string_view trimmed = v ? types::textops::TrimSpace(*v) : std::string_view();
  if (trimmed.empty()) return "unassigned";
  return pathValueReplace(trimmed);
}

std::string getDomainUserSecretName(const std::string& pathTemplate, const std::vector<std::string>& names,
                                    const std::map<std::string, std::string>& attributes,
                                    const std::string& userName) {
  std::map<std::string, std::string> values{{"USERNAME", userName}};
  for (const auto& name : names) values[name] = resolvePathAttributeValue(attributes, name);
  return gateway::requests::QueryHelper(pathTemplate, values);
}

std::string getComputerOUPath(std::string_view computerDn, std::string_view baseDn, ExternalLog* logger) {
  std::vector<std::string> names;
  auto got = remote::ldap::GetOUNames(computerDn, baseDn);
  if (!got) {
    if (logger) {
      logger->Infof(fmt::format("Computer is migrated without its OU path, computer_dn: {}, Error: {}", computerDn,
                                got.error().Message()));
    }
  } else {
    names = std::move(*got);
  }
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += "/";
    out += pathValueReplace(n);
  }
  return out;
}

std::string resolveOUPlaceholder(std::string_view pathTemplate, std::string_view ouPath) {
  std::string text(pathTemplate);
  if (ouPath.empty()) {
    std::string kept;
    for (size_t i = 0; i < text.size();) {
      if (startsWithFold(text, i, "{{OU}}/")) {
        i += kOUPlaceholder.size() + 1;
      } else if (startsWithFold(text, i, "/{{OU}}")) {
        i += kOUPlaceholder.size() + 1;
      } else {
        kept += text[i++];
      }
    }
    text = std::move(kept);
  }
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (startsWithFold(text, i, kOUPlaceholder)) {
      out += ouPath;
      i += kOUPlaceholder.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

Result<void> validateDiscoverType(ADFetcher& f) {
  if (f.DiscoveryTypes.empty()) {
    if (f.DiscoverLocalUsers) {
      f.DiscoveryTypes = {"domain_users", "computers", "local_users"};
      log::Warnf(
          "discover-local-users param is Deprecated, Please use discovery types, at least one discovery type should "
          "be selected [domain_users, local_users, computers].");
    } else {
      f.DiscoveryTypes = {"domain_users"};
    }
  }
  for (const auto& t : f.DiscoveryTypes) {
    if (auto ok = t.Valid(); !ok) return Fail("{}, discovery_type: {}", ok.error().Message(), std::string_view(t));
  }
  if (types::DiscoverComputers(f.DiscoveryTypes) && types::DiscoverDomainUsers(f.DiscoveryTypes) &&
      !types::DiscoverLocalUsers(f.DiscoveryTypes)) {
    return Fail("discovering Computers and Domain Users only is not supported");
  }
  return {};
}

Result<void> validatePorts(ADFetcher& f) {
  if (f.SshPort.empty()) f.SshPort = "22";
  if (auto p = strconv::Atoi(f.SshPort); !p) {
    return Fail("SSH Port param should be number, Error: {}", p.error().Message());
  }
  if (f.WinrmPort.empty()) f.WinrmPort = "5986";
  if (auto p = strconv::Atoi(f.WinrmPort); !p) {
    return Fail("WinRM Port param should be number, Error: {}", p.error().Message());
  }
  return {};
}

Result<void> validateTargetsType(ADFetcher& f) {
  if (f.TargetsType.empty()) f.TargetsType = "ssh";
  if (f.TargetsType != "ssh" && f.TargetsType != "windows") {
    return Fail("{} is invalid Targets type. could be ssh or windows", f.TargetsType);
  }
  return {};
}

Result<void> validateInputs(ADFetcher& f) {
  MORVELIN_TRY_VOID(validateDiscoverType(f));
  if (types::DiscoverDomainUsers(f.DiscoveryTypes)) {
    auto names = parseDomainUsersPathAttributes(f.DomainUsersRotatedSecretsPathTemplate);
    if (!names) {
      f.domainUsersPathAttributes.clear();
      return Fail(names.error());
    }
    f.domainUsersPathAttributes = std::move(*names);
  }
  MORVELIN_TRY_VOID(validatePorts(f));
  MORVELIN_TRY_VOID(validateTargetsType(f));
  if (f.DiscoverServices && f.ComputerBaseDN.empty()) {
    return Fail("computer_base_dn is required for discovery services");
  }
  auto format = types::ValidateTargetFormatType(std::string_view(f.TargetFormat));
  if (!format) return Fail(format.error());
  f.TargetFormat = *format;
  return {};
}

HostVisit hostVisitOf(const ADFetcher& f, const remote::ldap::Computer& c, const std::string& host,
                      const std::string& os, ExternalLog* logger) {
  return {.Host = host,
          .Os = os,
          .OUPath = getComputerOUPath(c.DN, f.ComputerBaseDN, logger),
          .Username = f.AdminUser + "@" + f.DomainName,
          .WinRMUsername = f.winrmAdminUser(),
          .Password = f.AdminPassword,
          .F = &f,
          .Logger = logger};
}

common::SSHConn sshConnOf(const HostVisit& v) {
  return {.Host = v.Host, .Port = v.F->SshPort, .User = v.Username, .Password = v.Password};
}

common::WinrmConn winrmConnOf(const HostVisit& v) {
  return {.Runner = &v.F->winrm(),
          .Address = v.Host + ":" + v.F->WinrmPort,
          .User = v.WinRMUsername,
          .Password = v.Password,
          .UseTLS = !v.F->WinrmOverHttp};
}

}  // namespace morvelin::importer::active_directory
