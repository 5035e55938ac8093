#include "importers/active_directory/fetch.h"

#include <atomic>
#include <exception>
#include <future>
#include <set>

#include "core/thread_start.h"
#include "importers/active_directory/certificate_discovery.h"
#include "importers/importer.h"
#include "infra/log/log.h"
#include "sdk/client.h"

namespace morvelin::importer::active_directory {
namespace {

constexpr const char* kFetch = "Fetch";

std::string joinTypes(const types::DiscoveryTypes& t) {
  std::string out = "[";
  for (size_t i = 0; i < t.size(); i++) out += (i ? " " : "") + std::string(std::string_view(t[i]));
  return out + "]";
}

}  // namespace

remote::ldap::LdapManager& ADFetcher::directory() const {
  static remote::ldap::Manager manager;
  return Directory ? *Directory : manager;
}

void Register() {
  importer::Register(kRegistryName, [] { return std::make_unique<ADFetcher>(); });
}

Result<types::GetTargetDetailsOutput> getMainTargetByTargetId(const ADFetcher& f, sdk::AdminClient& client) {
  MORVELIN_TRY(target, client.GetTarget(types::GetTargetInput{.Id = f.ActiveDirectoryTargetID}));
  types::GetTargetDetailsInput in;
  in.Name = target.Target ? target.Target->TargetName : "";
  return client.GetTargetDetails(in);
}

Result<remote::ldap::Config> GetLdapConfigurationFromTarget(const types::GetTargetDetailsOutput& target) {
  remote::ldap::Config c;
  c.Enable = true;
  c.UserAttr = "cn";
  c.GroupFilter = "(|(memberUid={{.Username}})(member={{.UserDN}})(uniqueMember={{.UserDN}}))";
  c.AnonymousSearch = false;
  c.TokenToSign.TokenExpirationInSec = 60;
  const std::string type = target.Target ? std::string(target.Target->TargetType) : "";
  const std::string name = target.Target ? target.Target->TargetName : "";
  if (type != "ldap") return Fail("unspported target type: {}", type);
  if (!target.Value || !target.Value->LdapTargetDetails) {
    return Fail("invalid target details, target: {} does not contain ldap target details", name);
  }
  const auto& d = *target.Value->LdapTargetDetails;
  if (d.ImplementationType != "ActiveDirectory") {
    return Fail("target: {} has unspported ldap target implementation type: {}, implementation type should be: {}",
                name, d.ImplementationType, "ActiveDirectory");
  }
  c.Url = d.Url;
  c.Certificate = d.Certificate;
  c.BindDn = d.BindDn;
  c.BindPass = d.BindPass;
  return c;
}

Result<void> loadAdminUserCredentials(ADFetcher& f, const remote::ldap::Config& config,
                                      const types::LdapTargetDetails& details) {
  auto user = f.directory().GetUser(config, config.BindDn);
  if (!user) return Fail("failed to get user details, user_dn: {}, Error: {}", config.BindDn, user.error().Message());
  if (user->Attributes.empty()) {
    return Fail("failed to get user details, missing user attributes, user_dn: {}", config.BindDn);
  }
  f.AdminUser = attributeOf(user->Attributes, "sAMAccountName");
  if (f.AdminUser.empty()) {
    return Fail("failed to get username, missing user attribute 'sAMAccountName' user_dn: {}", config.BindDn);
  }
  f.AdminPassword = details.BindPass;
  f.adminNetBIOSDomain = remote::ldap::NetBIOSDomainOf(&*user);
  return {};
}

DomainUsers GetUsersFromUsersGroup(const ADFetcher& f, remote::ldap::LdapManager& manager,
                                   const remote::ldap::Config& config, ExternalLog* logger) {
  DomainUsers out;
  if (f.UserGroups.empty()) {
    logInfo(logger, fmt::format("Got 0 Domain User Groups, fetching all Domain Users From UserBaseDN: {}", f.UserBaseDN));
    auto users = manager.ListUsersAD(config, f.UserBaseDN, f.domainUsersPathAttributes);
    if (!users) {
      logError(logger, fmt::format("Error Occurred while trying to get Domain Users from UserBasedDN: {}, Error: {}",
                                f.UserBaseDN, users.error().Message()));
      out.ListingFailed = true;
      return out;
    }
    out.Users = std::move(*users);
    return out;
  }
  std::set<std::string> seen;
  size_t failed = 0;
  for (const auto& group : f.UserGroups) {
    logInfo(logger, fmt::format("Fetching Domain Users from User Group: {}", group));
    auto users = manager.ListUsersGroupMembers(config, f.UserBaseDN, group, f.domainUsersPathAttributes);
    if (!users) {
      logError(logger, fmt::format("Error Occurred while trying to get Domain Users from User Group: {}, Error: {}", group,
                                users.error().Message()));
      failed++;
      continue;
    }
    for (auto& u : *users) {
      if (seen.insert(u.DN).second) out.Users.push_back(std::move(u));
    }
  }
  out.ListingFailed = failed == f.UserGroups.size();
  return out;
}

std::vector<types::CreateRotatedSecretInput> createDomainUsersRotatedSecrets(
    const std::vector<remote::ldap::User>& users, const ADFetcher& f, const std::string& mainTargetName) {
  std::vector<types::CreateRotatedSecretInput> out;
  for (const auto& u : users) {
    auto it = u.Attributes.find("sAMAccountName");
    if (it == u.Attributes.end()) log::Infof("user missing attributes 'sAMAccountName', user_dn: {}", u.DN);
    const std::string name = it == u.Attributes.end() ? "" : it->second;
    const std::string path =
        getDomainUserSecretName(f.DomainUsersRotatedSecretsPathTemplate, f.domainUsersPathAttributes, u.Attributes, name);
    if (name == f.AdminUser) continue;
    out.push_back(CreateLdapRotatedSecretObject(f, path, name, kInitialPassword, u.DN, mainTargetName));
  }
  return out;
}

Result<void> ADFetcher::Fetch(FetcherInput in) {
  ExternalLog* logger = in.Logger;
  adDebugf(kFetch, "Starting AD Fetch for migration: {}\n", in.MigrationName);
  adDebugf(kFetch, "Discovery types before validation: {}\n", joinTypes(DiscoveryTypes));
  if (auto ok = validateInputs(*this); !ok) {
    adDebugf(kFetch, "Validation failed: {}\n", ok.error().Message());
    return ok;
  }
  adDebugf(kFetch, "Discovery types after appending Certificates: {}\n", joinTypes(DiscoveryTypes));
  if (!in.SdkClient) return Fail("no platform client");
  if (!in.RotatedChan || !in.TargetsChan) return Fail("no rotated secrets or targets queue");
  if (types::DiscoverCertificates(DiscoveryTypes) && !in.CertificatesChan) return Fail("no certificates queue");

  auto main = getMainTargetByTargetId(*this, *in.SdkClient);
  if (!main) {
    adDebugf(kFetch, "Failed to get main target by ID: {}, error: {}\n", ActiveDirectoryTargetID,
             main.error().Message());
    return Fail("failed to get active directory target by id, target_id: {}, Error: {}\n", ActiveDirectoryTargetID,
                main.error().Message());
  }
  const int64_t id = main->Target ? main->Target->TargetID : 0;
  const std::string mainName = main->Target ? main->Target->TargetName : "";
  const std::string mainType = main->Target ? std::string(main->Target->TargetType) : "";
  adDebugf(kFetch, "Got main target. ID: {}, Name: {}, Type: {}\n", id, mainName, mainType);
  logInfo(logger, fmt::format("Successful got active directory target, target_id: {}, target_name: {}, target_type: {},",
                           id, mainName, mainType));

  auto config = GetLdapConfigurationFromTarget(*main);
  if (!config) {
    adDebugf(kFetch, "Failed to load LDAP config, error: {}\n", config.error().Message());
    return Fail(
        "failed to load LDAP configuration from active directory target, target_id: {}, target_name: {}, "
        "target_type: {}. Error: {}",
        id, mainName, mainType, config.error().Message());
  }
  adDebugf(kFetch, "Loaded LDAP config. URL: {}, BindDN: {}\n", config->Url, config->BindDn);
  logInfo(logger, fmt::format("Successful load LDAP configuration from active directory target, target_id: {}, "
                           "target_name: {}, target_type: {},",
                           id, mainName, mainType));

  adDebugf(kFetch, "Checking LDAP connectivity\n");
  if (auto ok = directory().CheckConnectivity(*config); !ok) {
    adDebugf(kFetch, "LDAP connectivity check failed, error: {}\n", ok.error().Message());
    return Fail("Active Directory Connectivity check failed, URL: {}, BindDN: {}, Error: {}\n", config->Url,
                config->BindDn, ok.error().Message());
  }
  adDebugf(kFetch, "LDAP connectivity check passed\n");
  logInfo(logger, "Active Directory Connectivity checked Successful");

  adDebugf(kFetch, "Loading admin user credentials\n");
  if (auto ok = loadAdminUserCredentials(*this, *config, *main->Value->LdapTargetDetails); !ok) {
    adDebugf(kFetch, "Failed to load admin user credentials, error: {}\n", ok.error().Message());
    return ok;
  }
  adDebugf(kFetch, "Admin user credentials loaded successfully\n");

  if (DiscoveryTypes.size() == 1 && types::DiscoverComputers(DiscoveryTypes) && TargetFormat.IsLinkedTargetFormat()) {
    adDebugf(kFetch, "Computer-only discovery detected. ComputerBaseDN: {}, TargetFormat: {}\n", ComputerBaseDN,
             std::string_view(TargetFormat));
    logInfo(logger, fmt::format("Fetching Domain Computers Account from Computers Base DN: {}", ComputerBaseDN));
    adDebugf(kFetch, "Calling discoverComputersOnly() with migrationName: {}\n", in.MigrationName);
    auto done = discoverComputersOnly(directory(), *config, *this, *in.TargetsChan, in.Ctx, in.MigrationName,
                                      *in.SdkClient, logger);
    adDebugf(kFetch, "discoverComputersOnly() returned, error: {}\n", done ? "<nil>" : done.error().Message());
    return done;
  }

  adDebugf(kFetch, "Starting the parallel discovery flows\n");
  std::vector<std::string> problems;
  std::future<Result<std::vector<types::CreateRotatedSecretInput>>> usersTask;
  if (types::DiscoverDomainUsers(DiscoveryTypes)) {
    adDebugf(kFetch, "Domain users discovery enabled. UserBaseDN: {}\n", UserBaseDN);
    auto schema = directory().GetAttributesSchema(*config, domainUsersPathAttributes);
    if (!schema) {
      return Fail("failed to read the Active Directory schema for the domain users path template attributes, Error: {}",
                  schema.error().Message());
    }
    MORVELIN_TRY_VOID(validateDomainUsersPathAttributesSchema(*schema, domainUsersPathAttributes));
    auto users = GetUsersFromUsersGroup(*this, directory(), *config, logger);
    adDebugf(kFetch, "Found {} domain users\n", users.Users.size());
    logInfo(logger, fmt::format("found {} domain users from UserBaseDN: {}", users.Users.size(), UserBaseDN));
    MORVELIN_TRY_VOID(validateDomainUsersPathAttributeValues(users.Users, domainUsersPathAttributes, AdminUser));
    if (users.ListingFailed) problems.push_back("the domain users listing failed");
    if (!users.Users.empty()) {
      adDebugf(kFetch, "Starting the domain users task\n");
      usersTask = AsyncOrInTurn([this, list = std::move(users.Users), mainName]()
                                                     -> Result<std::vector<types::CreateRotatedSecretInput>> {
        try {
          adDebugf(kFetch, "Creating domain users rotated secrets\n");
          auto records = createDomainUsersRotatedSecrets(list, *this, mainName);
          adDebugf(kFetch, "Created {} domain users rotated secrets\n", records.size());
          return records;
        } catch (const std::exception& e) {
          adDebugf(kFetch, "PANIC in create Domain Users Rotated Secrets, error: {}\n", e.what());
          log::Errorf("panic in create Domain Users Rotated Secrets, error: {}", e.what());
          return Fail("{}", e.what());
        }
      });
    }
  } else {
    adDebugf(kFetch, "Domain users discovery is disabled\n");
  }

  std::optional<HostServices> hosts = HostServices{};
  if (types::DiscoverComputers(DiscoveryTypes) || types::DiscoverLocalUsers(DiscoveryTypes) || DiscoverServices ||
      DiscoverIISApps) {
    adDebugf(kFetch, "Computer/Local users/Services/IIS discovery enabled. Computers: {}, LocalUsers: {}, Services: {}, "
                     "IISApps: {}\n",
             types::DiscoverComputers(DiscoveryTypes), types::DiscoverLocalUsers(DiscoveryTypes), DiscoverServices,
             DiscoverIISApps);
    adDebugf(kFetch, "Starting discoverComputersLocalUsersAndServices\n");
    hosts = discoverComputersLocalUsersAndServices(directory(), *config, *this, logger, nullptr, *in.TargetsChan,
                                                   in.Ctx, mainName);
    if (!hosts) problems.push_back("the computer listing failed");
  } else {
    adDebugf(kFetch, "Computer/Local users/Services/IIS discovery all disabled\n");
  }
  std::future<Result<bool>> certificatesTask;
  if (types::DiscoverCertificates(DiscoveryTypes)) {
    adDebugf(kFetch, "Certificate discovery enabled, starting the certificate task\n");
    std::optional<AIInsightsSettings> ai;
    if (UseAI) ai = in.AIInsights;
    auto task = [this, in, config = *config, ai, logger, mainName]() -> Result<bool> {
      try {
        adDebugln(kFetch, "Calling discoverCertificates()");
        const bool listed = discoverCertificates(in.Ctx, config, *this, ai, logger, *in.CertificatesChan,
                                                 in.MigrationName, mainName, in.SdkClient);
        adDebugln(kFetch, "discoverCertificates() completed");
        return listed;
      } catch (const std::exception& e) {
        adDebugf(kFetch, "PANIC in discover certificates, error: {}\n", e.what());
        log::Errorf("panic in discover certificates, error: {}", e.what());
        return Fail("{}", e.what());
      }
    };
    certificatesTask = AsyncOrInTurn(std::move(task));
  } else {
    adDebugln(kFetch, "Certificate discovery is NOT enabled");
  }

  adDebugf(kFetch, "Waiting for the discovery flows\n");
  std::vector<types::CreateRotatedSecretInput> records;
  if (usersTask.valid()) {
    auto got = usersTask.get();
    if (got) {
      records = std::move(*got);
    } else {
      problems.push_back("the domain users task aborted: " + got.error().Message());
    }
  }
  if (certificatesTask.valid()) {
    auto got = certificatesTask.get();
    if (!got) {
      problems.push_back("the certificate discovery task aborted: " + got.error().Message());
    } else if (!*got) {
      problems.push_back("the computer listing of the certificate discovery failed");
    }
  }
  adDebugf(kFetch, "The discovery flows have ended\n");

  adDebugf(kFetch, "Updating domain users rotated secrets with services. Total domain users: {}\n", records.size());
  for (auto& r : records) {
    const std::string user = r.Value ? r.Value->Username : "";
    if ((DiscoverServices || DiscoverIISApps) && hosts) {
      auto services = getDomainUserServices(*this, user, *hosts);
      if (!services.empty()) {
        adDebugf(kFetch, "Found {} services for domain user: {}\n", services.size(), user);
        for (auto& s : services) {
          if (s.Attributes && s.Attributes->IISAppPool) {
            r.RotatedSecretDetails.IISApps.push_back(std::move(s));
          } else {
            r.RotatedSecretDetails.WindowsServices.push_back(std::move(s));
          }
        }
        r.RotatedSecretDetails.AutoRotate = false;
      }
    }
    adDebugf(kFetch, "Sending domain user rotated secret to channel: {}\n", user);
    if (!in.RotatedChan->Send(std::move(r), in.Ctx)) {
      return Fail(in.Ctx.Err().value_or(Error("the rotated secrets queue is closed")));
    }
  }
  if (!problems.empty()) {
    std::string joined;
    for (const auto& p : problems) joined += (joined.empty() ? "" : "; ") + p;
    return Fail("the Active Directory import is incomplete: {}", joined);
  }
  adDebugf(kFetch, "AD Fetch completed successfully\n");
  return {};
}

}  // namespace morvelin::importer::active_directory
