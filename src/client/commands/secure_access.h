// Remote-access (Trellant) settings of items: the host-provider flag block,
// the association of an item with the targets that provide its hosts, and
// the update of an item's current settings from the update-item flags.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/tvx_blocks.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/items.h"
#include "infra/types/remote_access.h"
#include "sdk/client.h"

namespace morvelin::commands {

// Where the hosts of remote-access sessions come from: explicit hosts or the
// hosts of associated targets.
struct TvxTargetProviderParams {
  client::TvxHostProvider HostProvider;
  client::TvxTargetNames TargetNames;
  client::TvxEnforceHostsRestriction EnforceHostsRestriction;

  void Reflect(reflect::Fields& f) {
    f.Embed("TvxHostProvider", HostProvider);
    f.Embed("TvxTargetNames", TargetNames);
    f.Embed("TvxEnforceHostsRestriction", EnforceHostsRestriction);
  }

  const std::vector<std::string>& Targets() const { return TargetNames.TargetNames; }
  const types::HostProviderType& ProviderType() const { return HostProvider.ProviderType; }

  // Converts --host-provider and keeps the result in ProviderType.
  Result<types::HostProviderType> resolveAndStoreHostProvider();
  // Hosts and targets together, or targets without hosts under "explicit",
  // are refused.
  Result<void> validateWithHosts(const std::vector<std::string>& hosts);
};

// Associates an item with one target as a remote-access association.
using TargetItemAssociator =
    std::function<Result<void>(sdk::Client* client, const types::CreateTargetItemAssocInput& in)>;
// Installs the associator (tests, and the platform operation once the client
// offers one); empty restores the default, which cannot associate.
void SetTargetItemAssociator(TargetItemAssociator f);
// Whether items can be associated with targets here.
bool CanAssociateTargets();

// Associates the item with every named target not yet associated (a leading
// "/" is ignored when names are compared); the first failure is returned.
Result<void> createMissingTvxTargetAssociations(sdk::Client* client, const std::string& itemName,
                                                const std::vector<std::string>& targets);

}  // namespace morvelin::commands
