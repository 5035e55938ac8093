#include "importers/active_directory/records.h"

#include <algorithm>

#include "core/page_tokens.h"
#include "gateway/requests/target_lookup.h"
#include "importers/common/inventory.h"
#include "remote/ldap/dn.h"
#include "sdk/client.h"

namespace morvelin::importer::active_directory {

const char* const kInitialPassword = "MORVELIN_INITIAL_PASSWORD_NOT_ROTATED_";

namespace {

constexpr std::string_view kIISPrefix = "__IIS__|";

void setCommonRotation(const ADFetcher& f, types::CreateRotatedSecretInput& r) {
  r.RotatedSecretDetails.RotatorCredsType = types::RotatorCredsType("use-target-creds");
  r.RotatedSecretDetails.RotationHour = f.AutoRotateRotationHour;
  r.RotatedSecretDetails.RotationInterval = f.AutoRotateIntervalInDays;
  r.RotatedSecretDetails.AutoRotate = f.AutoRotate;
  if (f.SkipDryRun) r.RotatedSecretDetails.SkipDryRun = true;
  if (f.EnablePasswordPolicy) r.PasswordPolicy = importerPasswordPolicy(f);
}

bool isUnsignedDecimal(std::string_view s) {
  if (s.empty() || s.size() > 20) return false;
  if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  // Fits 64 bits: 20 digits only up to 18446744073709551615.
  return s.size() < 20 || s <= "18446744073709551615";
}

std::string computerTargetPath(const ADFetcher& f, const std::string& host, const std::string& ouPath) {
  return gateway::requests::QueryHelper(resolveOUPlaceholder(f.DomainServerTargetsPathTemplate, ouPath),
                                        {{"COMPUTER_NAME", host}});
}

std::vector<types::CreateRotatedSecretInput> localUserRecords(const ADFetcher& f, const std::string& host,
                                                              const std::string& ouPath,
                                                              const std::vector<std::string>& users,
                                                              const std::string& targetPath,
                                                              const std::vector<ServiceName>& services,
                                                              bool enableRdp) {
  std::vector<types::CreateRotatedSecretInput> out;
  if (!types::DiscoverLocalUsers(f.DiscoveryTypes)) return out;
  const std::string tmpl = resolveOUPlaceholder(f.LocalUsersRotatedSecretsPathTemplate, ouPath);
  for (const auto& user : users) {
    const std::string path = gateway::requests::QueryHelper(tmpl, {{"COMPUTER_NAME", host}, {"USERNAME", user}});
    out.push_back(CreateRotatedSecretObject(f, path, user, kInitialPassword, host, targetPath, services, enableRdp));
  }
  return out;
}

}  // namespace

types::PasswordPolicyInfo importerPasswordPolicy(const ADFetcher& f) {
  types::PasswordPolicyInfo p;
  p.PasswordLength = f.PasswordPolicy && f.PasswordPolicy->PasswordLength ? *f.PasswordPolicy->PasswordLength : 16;
  p.UseCapitalLetters = true;
  p.UseLowerLetters = true;
  p.UseNumbers = true;
  p.UseSpecialCharacters = true;
  return p;
}

std::vector<types::WindowsService> getWindowsServicesForLocalUser(const std::string& user, const std::string& host,
                                                                  const std::vector<ServiceName>& services) {
  std::vector<types::WindowsService> out;
  for (const auto& s : services) {
    std::string_view start = s.StartName;
    if (start.starts_with(".\\")) start.remove_prefix(2);
    if (start != user) continue;
    types::WindowsService w{.Name = s.Name, .Host = host};
    if (std::string_view(s.Name).starts_with(kIISPrefix)) {
      w.Name = s.Name.substr(kIISPrefix.size());
      w.Attributes = types::WindowsServiceAttributes{.IISAppPool = true};
    }
    out.push_back(std::move(w));
  }
  return out;
}

std::vector<types::WindowsService> getDomainUserServices(const ADFetcher& f, const std::string& user,
                                                         const HostServices& hosts) {
  const std::string domain = remote::ldap::ExtractDomainNameFromActiveDirectoryUserDN(f.DomainName);
  std::vector<types::WindowsService> out;
  for (const auto& [host, services] : hosts) {
    for (const auto& s : services) {
      if (!common::IsDomainUserEqualToServiceStartName(s.StartName, user, domain)) continue;
      types::WindowsServiceAttributes a{.ConnectionType = f.TargetsType,
                                        .Port = f.TargetsType == "windows" ? f.WinrmPort : f.SshPort,
                                        .UseTLS = !f.WinrmOverHttp};
      types::WindowsService w{.Name = s.Name, .Host = host};
      if (std::string_view(s.Name).starts_with(kIISPrefix)) {
        w.Name = s.Name.substr(kIISPrefix.size());
        a.IISAppPool = true;
      }
      w.Attributes = a;
      out.push_back(std::move(w));
    }
  }
  return out;
}

types::CreateRotatedSecretInput CreateRotatedSecretObject(const ADFetcher& f, const std::string& path,
                                                          const std::string& user, const std::string& password,
                                                          const std::string& host, const std::string& targetName,
                                                          const std::vector<ServiceName>& services, bool enableRdp) {
  types::CreateRotatedSecretInput r;
  r.Name = path;
  r.Value = types::RotatedSecretValue{.Username = user, .Password = password};
  r.Tags = {"LocalUser", host, f.DomainName};
  r.Metadata = "Local User, Migrated by Active Directory migration";
  r.RotatedSecretDetails.RotatorType = types::RotatorType("user-pass-rotator");
  setCommonRotation(f, r);
  for (auto& w : getWindowsServicesForLocalUser(user, host, services)) {
    if (w.Attributes && w.Attributes->IISAppPool) {
      r.RotatedSecretDetails.IISApps.push_back(std::move(w));
    } else {
      r.RotatedSecretDetails.WindowsServices.push_back(std::move(w));
    }
  }
  if (!r.RotatedSecretDetails.IISApps.empty() || !r.RotatedSecretDetails.WindowsServices.empty()) {
    r.RotatedSecretDetails.AutoRotate = false;
  }
  r.TargetName = targetName;
  if (enableRdp) {
    types::Trellant t;
    t.Enable = true;
    t.AccessCategory = types::TrellantCategory("rdp");
    t.Host = {host};
    r.TrellantInfo = t;
  }
  return r;
}

types::CreateRotatedSecretInput CreateLdapRotatedSecretObject(const ADFetcher& f, const std::string& path,
                                                              const std::string& user, const std::string& password,
                                                              const std::string& userDn,
                                                              const std::string& mainTargetName) {
  types::CreateRotatedSecretInput r;
  r.Name = path;
  r.Value = types::RotatedSecretValue{.Username = user, .Password = password};
  r.Value->LdapPayload = types::RotatedSecretLdapPayload{.UserDn = userDn, .UserAttr = "sAMAccountName"};
  r.Tags = {"DomainUser", f.DomainName};
  r.Metadata = fmt::format("Domain user, UserDN: {}, Migrated by Active Directory migration", userDn);
  r.RotatedSecretDetails.RotatorType = types::RotatorType("ldap-rotator");
  setCommonRotation(f, r);
  r.TargetName = mainTargetName;
  if (f.EnableRdpTVX) {
    types::Trellant t;
    t.Enable = true;
    t.AccessCategory = types::TrellantCategory("rdp");
    t.Host = {"PLEASE_ADD_YOUR_OWN_HOSTS_HERE"};
    t.RDPDomain = f.DomainName;
    r.TrellantInfo = t;
  }
  return r;
}

Target createComputerSshTargetObject(const ADFetcher& f, const std::string& host, const std::string& ouPath,
                                     const std::vector<std::string>& localUsers, bool windows,
                                     const std::string& mainTargetName, const std::vector<ServiceName>& services,
                                     TargetFailureFunc onFailure) {
  Target t;
  t.ParentTargetName = mainTargetName;
  t.Name = computerTargetPath(f, host, ouPath);
  t.Metadata = fmt::format("Computer Account: {}", host);
  t.TargetType = types::TargetType("ssh");
  t.TargetSubType = types::TargetSubType("ssh");
  types::SSHTargetDetails d;
  d.HostName = host;
  d.HostPort = f.SshPort;
  t.SshDetails = d;
  t.LocalUsersRotatedSecrets =
      localUserRecords(f, host, ouPath, localUsers, t.Name, services, f.EnableRdpTVX && windows);
  t.OnFailureFunc = std::move(onFailure);
  t.UseWinrmOverTLS = !f.WinrmOverHttp;
  return t;
}

Target createComputerWindowsTargetObject(const ADFetcher& f, const std::string& host, const std::string& ouPath,
                                         const std::vector<std::string>& localUsers,
                                         const std::string& mainTargetName,
                                         const std::vector<ServiceName>& services) {
  Target t;
  t.ParentTargetName = mainTargetName;
  t.Name = computerTargetPath(f, host, ouPath);
  t.Metadata = fmt::format("Computer Account: {}", host);
  t.TargetType = types::TargetType("windows");
  t.TargetSubType = types::TargetSubType("windows");
  types::WindowsTargetDetails d;
  d.Hostname = host;
  d.Port = f.WinrmPort;
  d.UseTLS = !f.WinrmOverHttp;
  t.WindowsDetails = d;
  t.LocalUsersRotatedSecrets = localUserRecords(f, host, ouPath, localUsers, t.Name, services, f.EnableRdpTVX);
  return t;
}

std::map<std::string, std::vector<std::string>> groupHostnamesByTargetPath(
    const ADFetcher& f, const std::vector<remote::ldap::Computer>& computers, const std::string& migrationName,
    ExternalLog* logger) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& c : computers) {
    const std::string host = attributeOf(c.Attributes, "dNSHostName");
    if (host.empty() || SkipIfNotMatchedOSFilter(attributeOf(c.Attributes, "operatingSystem"), f.OsFilter)) continue;
    const std::string ou = getComputerOUPath(c.DN, f.ComputerBaseDN, logger);
    out[computerTargetPath(f, migrationName, ou)].push_back(host);
  }
  return out;
}

Result<std::map<std::string, int64_t>> countExistingLinkedTargets(sdk::AdminClient& client,
                                                                  const std::string& migrationName,
                                                                  const std::vector<std::string>& paths) {
  types::ListTargetsInput in;
  in.TargetType = types::TargetType("linked");
  in.Filter = paths.size() == 1 ? paths[0] : migrationName;
  std::vector<std::string> names;
  PageTokens seen;
  for (;;) {
    MORVELIN_TRY(page, client.ListTargets(in));
    if (!page) break;
    for (const auto& t : page->Targets) names.push_back(t.TargetName);
    if (page->NextPage.empty()) break;
    MORVELIN_TRY_VOID(seen.Next(page->NextPage, "list the linked targets"));
    in.PaginationToken = page->NextPage;
  }
  std::map<std::string, int64_t> counts;
  for (const auto& path : paths) {
    std::string_view bare = path;
    if (bare.starts_with("/")) bare.remove_prefix(1);
    const std::string prefix = "/" + std::string(bare) + "-";
    for (const auto& name : names) {
      if (std::string_view(name).starts_with(prefix) && isUnsignedDecimal(std::string_view(name).substr(prefix.size()))) {
        counts[path]++;
      }
    }
  }
  return counts;
}

Result<void> sendLinkedTargets(const ADFetcher& f, const std::vector<std::string>& hosts, const std::string& path,
                               int64_t existing, Queue<Target>& targets, const http_ex::CancelContext& ctx) {
  const int64_t n = static_cast<int64_t>(hosts.size());
  int64_t count = (n + kMaxHostsPerLinkedTarget - 1) / kMaxHostsPerLinkedTarget;
  int64_t share = kMaxHostsPerLinkedTarget, remainder = 0;
  if (count < existing) {
    count = existing;
    share = n / existing;
    remainder = n % existing;
  }
  size_t at = 0;
  for (int64_t number = 1; number <= count && at < hosts.size(); number++) {
    size_t size = static_cast<size_t>(share);
    if (remainder > 0) {
      size++;
      remainder--;
    }
    const size_t end = std::min(hosts.size(), at + size);
    Target t;
    t.Name = fmt::format("{}-{}", path, number);
    t.Metadata = "Linked target of Computer Accounts, Migrated by Active Directory migration";
    t.TargetType = types::TargetType("linked");
    t.TargetSubType = types::TargetSubType(f.TargetsType);
    std::map<std::string, std::string> share_hosts;
    for (size_t i = at; i < end; i++) share_hosts[hosts[i]] = "";
    t.LinkedTargetDetails = types::LinkedTargetDetails{.Hosts = std::move(share_hosts)};
    at = end;
    if (!targets.Send(std::move(t), ctx)) return Fail(ctx.Err().value_or(Error("the targets queue is closed")));
  }
  return {};
}

Result<void> discoverComputersOnly(remote::ldap::LdapManager& manager, const remote::ldap::Config& config,
                                   const ADFetcher& f, Queue<Target>& targets, const http_ex::CancelContext& ctx,
                                   const std::string& migrationName, sdk::AdminClient& client, ExternalLog* logger) {
  auto computers = manager.ListComputers(config, f.ComputerBaseDN);
  if (!computers) {
    return Fail("error occurred while trying to get Computer Accounts, Error: {}", computers.error().Message());
  }
  if (computers->empty()) return Fail("no computer accounts found in the specified base DN: {}", f.ComputerBaseDN);
  const auto groups = groupHostnamesByTargetPath(f, *computers, migrationName, logger);
  size_t hosts = 0;
  for (const auto& [_, list] : groups) hosts += list.size();
  if (logger) logger->Infof(fmt::format("Discovered {} hosts, ComputersBaseDN: {}", hosts, f.ComputerBaseDN));
  if (hosts == 0) return {};
  std::vector<std::string> paths;
  for (const auto& [path, _] : groups) paths.push_back(path);  // std::map: ascending byte order
  auto existing = countExistingLinkedTargets(client, migrationName, paths);
  if (!existing) {
    return Fail("error occurred while trying to list existing linked targets, Error: {}", existing.error().Message());
  }
  for (const auto& path : paths) {
    auto it = existing->find(path);
    MORVELIN_TRY_VOID(sendLinkedTargets(f, groups.at(path), path, it == existing->end() ? 0 : it->second, targets, ctx));
  }
  return {};
}

}  // namespace morvelin::importer::active_directory
