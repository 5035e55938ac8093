// The Active Directory import's run: the main LDAP target, its directory
// settings and bind account, the domain users and their records.
#pragma once

#include "importers/active_directory/host_discovery.h"

namespace morvelin::importer::active_directory {

Result<types::GetTargetDetailsOutput> getMainTargetByTargetId(const ADFetcher& f, sdk::AdminClient& client);
Result<remote::ldap::Config> GetLdapConfigurationFromTarget(const types::GetTargetDetailsOutput& target);
Result<void> loadAdminUserCredentials(ADFetcher& f, const remote::ldap::Config& config,
                                      const types::LdapTargetDetails& details);

struct DomainUsers {
  std::vector<remote::ldap::User> Users;
  bool ListingFailed = false;  // no listing of the directory succeeded
};
DomainUsers GetUsersFromUsersGroup(const ADFetcher& f, remote::ldap::LdapManager& manager,
                                   const remote::ldap::Config& config, ExternalLog* logger);
std::vector<types::CreateRotatedSecretInput> createDomainUsersRotatedSecrets(
    const std::vector<remote::ldap::User>& users, const ADFetcher& f, const std::string& mainTargetName);

}  // namespace morvelin::importer::active_directory
