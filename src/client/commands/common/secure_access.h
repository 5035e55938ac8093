// Remote-access (Trellant) settings of items: the host-provider flag block,
// the association of an item with the targets that provide its hosts, and
// the update of an item's current settings from the update-item flags.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

  void Reflect(reflect::DeferredFields auto& f) {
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

// The remote-access flags of update-item. The record sent is always whole:
// the item's current settings with the given flags laid over them.
struct UpdateItemTvxParams {
  client::TvxEnabled tvxEnabled;
  client::TvxRotateAfterDisconnect tvxRotateAfterDisconnect;
  client::TvxLockDuringTvxSession tvxLockDuringTvxSession;
  client::TvxBastionIssuer tvxBastionIssuer;
  client::TvxBastionAPIRelevant tvxBastionAPI;
  client::TvxBastionSSHRelevant tvxBastionSSH;
  client::TvxSSHTargetUserRelevant tvxSSHTargetUser;
  client::TvxSSHCategoryRelevant tvxSSHCategory;
  client::TvxHost tvxHost;
  client::TvxAddHost tvxAddHost;
  client::TvxRemoveHost tvxRemoveHost;
  client::TvxURL tvxURL;
  client::TvxDomainRelevant tvxDomain;
  client::TvxOverrideUser tvxOverrideUser;
  client::TvxRDGatewayServerRelevant tvxRDGatewayServer;
  client::TvxAllowProvidingExternalUserUpdate tvxAllowExternalUser;
  client::TvxSchemaRelevant tvxSchema;
  client::TvxDBName tvxDBName;
  client::TvxAwsAccountIdRelevant tvxAwsAccountId;
  client::TvxAwsRegion tvxAwsRegion;
  client::TvxEndpointRelevant tvxEndpoint;
  client::TvxDashboardURLRelevant tvxDashboardURL;
  client::TvxHostProvider tvxHostProvider;
  client::TvxTargetNames tvxTargetNames;
  client::TvxBoolParamsUpdate tvxBoolParams;
  client::TvxGwUrl tvxGwUrl;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("TvxEnabled", tvxEnabled);
    f.Embed("TvxRotateAfterDisconnect", tvxRotateAfterDisconnect);
    f.Embed("TvxLockDuringTvxSession", tvxLockDuringTvxSession);
    f.Embed("TvxBastionIssuer", tvxBastionIssuer);
    f.Embed("TvxBastionAPIRelevant", tvxBastionAPI);
    f.Embed("TvxBastionSSHRelevant", tvxBastionSSH);
    f.Embed("TvxSSHTargetUserRelevant", tvxSSHTargetUser);
    f.Embed("TvxSSHCategoryRelevant", tvxSSHCategory);
    f.Embed("TvxHost", tvxHost);
    f.Embed("TvxAddHost", tvxAddHost);
    f.Embed("TvxRemoveHost", tvxRemoveHost);
    f.Embed("TvxURL", tvxURL);
    f.Embed("TvxDomainRelevant", tvxDomain);
    f.Embed("TvxOverrideUser", tvxOverrideUser);
    f.Embed("TvxRDGatewayServerRelevant", tvxRDGatewayServer);
    f.Embed("TvxAllowProvidingExternalUserUpdate", tvxAllowExternalUser);
    f.Embed("TvxSchemaRelevant", tvxSchema);
    f.Embed("TvxDBName", tvxDBName);
    f.Embed("TvxAwsAccountIdRelevant", tvxAwsAccountId);
    f.Embed("TvxAwsRegion", tvxAwsRegion);
    f.Embed("TvxEndpointRelevant", tvxEndpoint);
    f.Embed("TvxDashboardURLRelevant", tvxDashboardURL);
    f.Embed("TvxHostProvider", tvxHostProvider);
    f.Embed("TvxTargetNames", tvxTargetNames);
    f.Embed("TvxBoolParamsUpdate", tvxBoolParams);
    f.Embed("TvxGwUrl", tvxGwUrl);
  }

  // The host-provider checks made before any request.
  Result<void> validateHostProvider();
  // The record to send; nullopt leaves the item's settings as they are.
  Result<std::optional<types::Trellant>> buildTvxParams(sdk::Client* client, const types::Item& item);
  // Whether any remote-access flag other than the two session flags was given.
  bool tvxInputProvided() const;
  // Only the session flags: the current record with just those changed.
  Result<std::optional<types::Trellant>> tryPartialTvxUpdate(const types::Item& item);
  Result<void> overlayTvxCliFields(sdk::Client* client, types::Trellant& t);
  Result<void> validateTvx(const types::Item& item, types::Trellant& t);
  Result<void> applyLockDuringTvxSession(types::Trellant& t) const;

 private:
  std::string certificateIssuer() const { return tvxBastionIssuer.GetTvxCertIss(); }
};

// The entries trimmed, without empty and repeated ones, in first-seen order.
std::vector<std::string> unique(const std::vector<std::string>& list);

// "" or a boolean passes; else a whole number of minutes, not negative.
Result<void> validateRotateAfterDisconnect(std::string_view value);
// Sets the rotation after a session ends (and its delay) from the value.
void parseRotateAfterDisconnect(types::Trellant& t, std::string_view value);
// "" or a boolean word passes; anything else fails with
// "%s is not a valid value for lock-during-tvx-session".
Result<void> validateLockDuringTvxSession(std::string_view value);

// Associates an item with one target as a remote-access association.
using TargetItemAssociator =
    std::function<Result<void>(sdk::Client* client, const types::CreateTargetItemAssocInput& in)>;
// Replaces the associator (tests); empty restores the default, the client's
// CreateTargetItemAssoc.
void SetTargetItemAssociator(TargetItemAssociator f);
// Whether items can be associated with targets here.
bool CanAssociateTargets();

// The rotated-secret SSH check: "missing required parameter -
// secure-access-host" unless the provider is "target" or a host is given.
Result<void> verifyRotatorSSHTvxParams(const std::vector<std::string>& hosts, const types::HostProviderType& provider,
                                       const std::string& unused = "");

// A remote-access association (attribute "tvx" exactly "true") whose target,
// without one leading "/", is not among the names (already without it).
bool isStaleTvxTargetAssoc(const types::ItemTargetAssociation* assoc, const std::vector<std::string>& names);

// Deletes the remote-access associations whose target is no longer named
// and returns the others in their order.
//   "failed to delete stale tvx target association %s: %w"
Result<std::vector<types::ItemTargetAssociation>> removeStaleTvxTargetAssociations(
    sdk::Client* client, const std::vector<std::string>& targets,
    const std::vector<types::ItemTargetAssociation>& assocs);

// Associates the item with every named target not yet associated (a leading
// "/" is ignored when names are compared). With the item's existing
// associations, the stale remote-access ones are deleted first and the
// kept ones count as made. The first failure is returned; the work done
// before it stays.
Result<void> createMissingTvxTargetAssociations(
    sdk::Client* client, const std::string& itemName, const std::vector<std::string>& targets,
    const std::optional<std::vector<types::ItemTargetAssociation>>& existing = std::nullopt);

}  // namespace morvelin::commands
