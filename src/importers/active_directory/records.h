// The records the Active Directory import hands to the migration runner:
// computer targets with their local users' rotated secrets, domain users'
// rotated secrets, the services that run as a user, and the linked targets
// of the computer-only mode.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "importers/active_directory/active_directory.h"
#include "remote/ldap/manager.h"
#include "remote/winrm/windows_utils.h"

namespace morvelin::importer::active_directory {

using windows_utils::ServiceName;
// Host to the services and application pools ("__IIS__|" names) found on it.
using HostServices = std::map<std::string, std::vector<ServiceName>>;
using TargetFailureFunc = std::function<Result<void>(const Target&)>;

// The password every created rotated secret starts with; the first rotation
// replaces it.
extern const char* const kInitialPassword;

// Length from the settings' policy (16 without one), every class on.
types::PasswordPolicyInfo importerPasswordPolicy(const ADFetcher& f);

std::vector<types::WindowsService> getWindowsServicesForLocalUser(const std::string& user, const std::string& host,
                                                                  const std::vector<ServiceName>& services);
std::vector<types::WindowsService> getDomainUserServices(const ADFetcher& f, const std::string& user,
                                                         const HostServices& hosts);

types::CreateRotatedSecretInput CreateRotatedSecretObject(const ADFetcher& f, const std::string& path,
                                                          const std::string& user, const std::string& password,
                                                          const std::string& host, const std::string& targetName,
                                                          const std::vector<ServiceName>& services, bool enableRdp);
types::CreateRotatedSecretInput CreateLdapRotatedSecretObject(const ADFetcher& f, const std::string& path,
                                                              const std::string& user, const std::string& password,
                                                              const std::string& userDn,
                                                              const std::string& mainTargetName);

Target createComputerSshTargetObject(const ADFetcher& f, const std::string& host, const std::string& ouPath,
                                     const std::vector<std::string>& localUsers, bool windows,
                                     const std::string& mainTargetName, const std::vector<ServiceName>& services,
                                     TargetFailureFunc onFailure);
Target createComputerWindowsTargetObject(const ADFetcher& f, const std::string& host, const std::string& ouPath,
                                         const std::vector<std::string>& localUsers,
                                         const std::string& mainTargetName,
                                         const std::vector<ServiceName>& services);

// Computer-only mode: the computers' host names grouped by target path (the
// migration name standing for COMPUTER_NAME), sent as linked targets.
Result<void> discoverComputersOnly(remote::ldap::LdapManager& manager, const remote::ldap::Config& config,
                                   const ADFetcher& f, Queue<Target>& targets, const http_ex::CancelContext& ctx,
                                   const std::string& migrationName, sdk::AdminClient& client, ExternalLog* logger);
std::map<std::string, std::vector<std::string>> groupHostnamesByTargetPath(
    const ADFetcher& f, const std::vector<remote::ldap::Computer>& computers, const std::string& migrationName,
    ExternalLog* logger);
// The linked targets named path "-" number that exist already, per path,
// read across every page of the listing.
Result<std::map<std::string, int64_t>> countExistingLinkedTargets(sdk::AdminClient& client,
                                                                  const std::string& migrationName,
                                                                  const std::vector<std::string>& paths);
// Sends the hosts of one path as linked targets of at most 1000 hosts, or
// spread over the existing ones when there are more of those.
Result<void> sendLinkedTargets(const ADFetcher& f, const std::vector<std::string>& hosts, const std::string& path,
                               int64_t existing, Queue<Target>& targets, const http_ex::CancelContext& ctx);

}  // namespace morvelin::importer::active_directory
