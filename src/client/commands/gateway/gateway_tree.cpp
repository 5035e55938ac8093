/*
 * Builds the table of `gateway` commands and puts it, together with the flat gateway commands,
 * into a registry. The table is assembled once, on first use, from the rows written here, the log
 * forwarding rows that a macro expands in place, and the migration rows appended at the end.
 * RegisterGatewayCommands walks the table and gives the registry two ways to reach a row, by path
 * words and by alias. Factories come from leaf<T>(), so adding a row creates no command object by
 * itself.
 */
#include "client/commands/gateway/gateway_tree.h"

#include "client/commands/common/families.h"
#include "client/commands/gateway/gateway_admin.h"
#include "client/commands/gateway/gateway_allowed_access.h"
#include "client/commands/gateway/gateway_k8s_auth.h"
#include "client/commands/gateway/gateway_log_forwarding.h"
#include "client/commands/gateway/gateway_migrations.h"
#include "client/commands/gateway/gateway_remote_access.h"
#include "client/commands/gateway/gateway_settings.h"
#include "client/commands/gateway/gateway_update_item.h"

namespace morvelin::commands {

namespace {

using P = std::vector<std::string>;

// The tree below the word "gateway", in registration order: the verb groups,
// then the leaves of each verb. A leaf that is not built yet has no row.
const std::vector<GatewayTreeRow>& rows() {
  // Each row pairs a path with one alias, normally the path words joined by "-": gateway, get,
  // cache gives gateway-get-cache. The alias is written out and not derived, since ai-insight
  // under update answers to gateway-enable-ai-insight instead. The macro among the rows expands to
  // whole rows, so its position counts for registration order like that of the rows around it.
  static const std::vector<GatewayTreeRow> kGatewayTreeRows{
      // registerGwSubCommands
      {P{"gateway", "create"}, "gateway-create", leaf<gatewayCreateCommand>()},
      {P{"gateway", "get"}, "gateway-get", leaf<gatewayGetCommand>()},
      {P{"gateway", "list"}, "gateway-list", leaf<gatewayListCommand>()},
      {P{"gateway", "update"}, "gateway-update", leaf<gatewayUpdateCommand>()},
      {P{"gateway", "delete"}, "gateway-delete", leaf<gatewayDeleteCommand>()},
      {P{"gateway", "sync"}, "gateway-sync", leaf<gatewaySyncCommand>()},
      {P{"gateway", "status"}, "gateway-status", leaf<gatewayStatusCommand>()},
      // log forwarding and remote-access session forwarding (gateway_log_forwarding.h)
      MORVELIN_LOG_FORWARDING_TREE_ROWS
      // registerGwCreateSubCommands
      {P{"gateway", "create", "ai-model"}, "gateway-create-ai-model", leaf<gatewayCreateAiModel>()},
      // registerGwGetSubCommands
      {P{"gateway", "get", "remote-access"}, "gateway-get-remote-access", leaf<gatewayGetRemoteAccess>()},
      {P{"gateway", "get", "defaults"}, "gateway-get-defaults", leaf<gatewayGetDefaults>()},
      {P{"gateway", "get", "cache"}, "gateway-get-cache", leaf<gatewayGetCache>()},
      {P{"gateway", "get", "certificate-store"}, "gateway-get-certificate-store", leaf<gatewayGetCertificateStore>()},
      {P{"gateway", "get", "ai-models"}, "gateway-get-ai-models", leaf<gatewayGetAiModels>()},
      // registerGwListSubCommands
      {P{"gateway", "list", "customer-fragments"}, "gateway-list-customer-fragments",
       leaf<gatewayListCustomerFragments>()},
      // registerGwUpdateSubCommands
      {P{"gateway", "update", "remote-access"}, "gateway-update-remote-access", leaf<gatewayUpdateRemoteAccess>()},
      {P{"gateway", "update", "remote-access-rdp-recording"}, "gateway-update-remote-access-rdp-recording",
       leaf<gatewayUpdateRemoteAccessRdpRecordings>()},
      {P{"gateway", "update", "remote-access-desktop-app"}, "gateway-update-remote-access-desktop-app",
       leaf<gatewayUpdateRemoteAccessDesktopApp>()},
      {P{"gateway", "update", "defaults"}, "gateway-update-defaults", leaf<gatewayUpdateDefaults>()},
      {P{"gateway", "update", "cache"}, "gateway-update-cache", leaf<gatewayUpdateCache>()},
      {P{"gateway", "update", "certificate-store"}, "gateway-update-certificate-store",
       leaf<gatewayUpdateCertificateStore>()},
      {P{"gateway", "update", "ai-model"}, "gateway-update-ai-model", leaf<gatewayUpdateAiModel>()},
      {P{"gateway", "update", "ai-insight"}, "gateway-enable-ai-insight", leaf<gatewayEnableAiInsight>()},
      // registerGwDeleteSubCommands
      {P{"gateway", "delete", "certificate-store"}, "gateway-delete-certificate-store",
       leaf<gatewayDeleteCertificateStore>()},
      {P{"gateway", "delete", "ai-model"}, "gateway-delete-ai-model", leaf<gatewayDeleteAiModel>()},
  };
  // The migration commands, below every verb group.
  static const std::vector<GatewayTreeRow> kWithMigrations = [] {
    // Works on a copy because the table above is const. That table is initialised first, so it is
    // complete when this lambda runs, and the lambda runs only once because its result initialises
    // a static.
    auto all = kGatewayTreeRows;
    // Appending keeps the verb groups ahead of the migration rows, whose paths, such as gateway,
    // create, migration, start with a verb registered above.
    for (auto& row : MigrationTreeRows()) all.push_back(std::move(row));
    return all;
  }();
  // Refers to a static, so the reference outlives every call.
  return kWithMigrations;
}

}  // namespace

// The span owns nothing; it views the static table, which is const once built, so callers may keep
// it or walk it repeatedly.
std::span<const GatewayTreeRow> GatewayTreeRows() { return rows(); }

// Registers the root word first, then the tree, then the names that have no place in the tree. The
// root needs its own call because the paths in the table begin with "gateway" but no row written
// above stands for that word alone.
void RegisterGatewayCommands(client::Registry& r) {
  r.Register("gateway", leaf<gatewayCommand>());
  // The alias goes in as a one-element list. The gateway, get, cache row thus becomes reachable as
  // the path get, cache below gateway and as the single word gateway-get-cache.
  for (const auto& row : GatewayTreeRows()) r.RegisterMember(row.path, row.factory, {row.alias});
  // The flat gateway commands.
  r.Register("gateway-download-customer-fragments", leaf<gatewayDownloadCustomerFragments>());
  // These names are literal and follow no single pattern: some start with gateway-, others end in
  // it or shorten it to gw. Nothing derives them from the type, so renaming a struct leaves the
  // command word unchanged.
  r.Register("list-gateways", leaf<listGateways>());
  r.Register("delete-gateway-cluster", leaf<deleteGwCluster>());
  r.Register("gateway-get-config", leaf<gatewayGetConfig>());
  r.Register("gateway-list-rotated-secrets", leaf<gatewayListRotatedSecrets>());
  r.Register("gateway-get-ldap-auth-config", leaf<gatewayGetLdapAuthConfig>());
  r.Register("gateway-update-ldap-auth-config", leaf<gatewayUpdateLdapAuthConfig>());
  r.Register("gateway-update-tls-cert", leaf<GatewayUpdateTlsCert>());
  // The factory behind this entry is defined at the end of gateway_update_item.cpp.
  r.Register("gateway-update-item", leaf<gatewayUpdateItem>());
  r.Register("gateway-create-k8s-auth-config", leaf<gatewayCreateK8SAuthConfig>());
  r.Register("gateway-get-k8s-auth-config", leaf<gatewayGetK8SAuthConfig>());
  r.Register("gateway-update-k8s-auth-config", leaf<gatewayUpdateK8SAuthConfig>());
  r.Register("gateway-partial-update-k8s-auth-config", leaf<gatewayPartialUpdateK8SAuthConfig>());
  r.Register("gateway-delete-k8s-auth-config", leaf<gatewayDeleteK8SAuthConfig>());
  r.Register("gateway-create-allowed-access", leaf<gatewayCreateAllowedAccess>());
  r.Register("gateway-update-allowed-access", leaf<gatewayUpdateAllowedAccess>());
  r.Register("gateway-get-allowed-access", leaf<gatewayGetAllowedAccess>());
  r.Register("gateway-delete-allowed-access", leaf<gatewayDeleteAllowedAccess>());
  r.Register("add-gw-access-id", leaf<addGatewayAllowedAccessId>());
  r.Register("delete-gw-access-id", leaf<deleteGatewayAllowedAccessId>());
  // Some flat migration names share their spelling with a group's alias. The word
  // gateway-create-migration has to find gatewayCreateMigration, while the path create, migration
  // finds the group gatewayCreateMigrationCommand.
  RegisterFlatMigrationCommands(r);
}

}  // namespace morvelin::commands
