// Registration of the target commands: the group, its members with their
// flat aliases (found by the registry's Get only), the cloud and database
// kinds, and the flat lifecycle commands. The service kinds register in
// target_registry_service.cpp, the connection and certificate-authority
// updates in target_update_registry.cpp.
#include "client/commands/common/families.h"
#include "client/commands/targets/aerospike_target.h"
#include "client/commands/targets/assoc_target_item.h"
#include "client/commands/targets/ca_target_commands.h"
#include "client/commands/targets/db_target_commands.h"
#include "client/commands/targets/target_registry_steps.h"
#include "client/commands/targets/linked_target.h"
#include "client/commands/targets/target_assoc.h"
#include "client/commands/targets/target_commands.h"
#include "client/commands/targets/target_lifecycle.h"
#include "client/registry.h"

namespace morvelin::commands {

using namespace targetreg;

void RegisterTargetCommands(client::Registry& r) {
  r.Register("target", make<targetCommand>());
  registerMember<targetCreateCommand>(r, "create");
  registerMember<targetUpdateCommand>(r, "update");
  registerMember<targetList>(r, "list");
  registerMember<targetGet>(r, "get");
  registerMember<targetGetDetails>(r, "get-details");
  registerMember<targetDelete>(r, "delete");
  // The create kinds, then the update kinds, each in the group's order.
  registerCreate<targetCreateAws>(r, targetKind::Aws);
  registerCreate<targetCreateDockerhub>(r, targetKind::Dockerhub);
  registerCreate<targetCreateGcp>(r, targetKind::Gcp);
  registerCreate<targetCreateSplunk>(r, targetKind::Splunk);
  registerCreate<targetCreateAliCloud>(r, targetKind::AliCloud);
  registerCreate<targetCreateAzure>(r, targetKind::Azure);
  registerCreate<targetCreateDB>(r, targetKind::Db);
  r.RegisterMember({"target", "create", "aerospike"}, make<targetCreateAerospike>(), {"target-create-aerospike"});
  r.RegisterMember({"target", "create", "linked"}, make<targetCreateLinked>(), {"target-create-linked"});
  registerCreate<targetCreateEks>(r, targetKind::Eks);
  registerCreate<targetCreateGke>(r, targetKind::Gke);
  registerCreate<targetCreateCustomDns>(r, targetKind::CustomDns);
  registerCreate<targetCreateSectigo>(r, targetKind::Sectigo);
  registerCreate<targetCreateLetsEncrypt>(r, targetKind::LetsEncrypt);
  registerCreate<targetCreateGoogleTrust>(r, targetKind::GoogleTrust);
  registerCreate<targetCreateDigiCert>(r, targetKind::DigiCert);
  registerUpdate<targetUpdateAws>(r, targetKind::Aws);
  registerUpdate<targetUpdateDockerhub>(r, targetKind::Dockerhub);
  registerUpdate<targetUpdateGcp>(r, targetKind::Gcp);
  registerUpdate<targetUpdateAliCloud>(r, targetKind::AliCloud);
  registerUpdate<targetUpdateAzure>(r, targetKind::Azure);
  registerUpdate<targetUpdateDB>(r, targetKind::Db);
  r.RegisterMember({"target", "update", "aerospike"}, make<targetUpdateAerospike>(), {"target-update-aerospike"});
  registerUpdate<targetUpdateEks>(r, targetKind::Eks);
  registerUpdate<targetUpdateGke>(r, targetKind::Gke);
  registerUpdate<targetUpdateCustomDns>(r, targetKind::CustomDns);
  registerUpdate<targetUpdateGlobalSignAtlas>(r, targetKind::GlobalSignAtlas);
  registerServiceTargetCommands(r);
  registerTargetUpdateKinds(r);

  // The hidden flat pairs.
  registerFlat<createAwsTarget, updateAwsTarget>(r);
  registerFlat<createGcpTarget, updateGcpTarget>(r);
  registerFlat<createWebTarget, updateWebTarget>(r);
  registerFlat<createWindowsTarget, updateWindowsTarget>(r);
  registerFlat<createLdapTarget, updateLdapTarget>(r);
  registerFlat<createSSHTarget, updateSSHTarget>(r);
  registerFlat<createHashiVaultTarget, updateHashiVaultTarget>(r);
  registerFlat<createNativeK8STarget, updateNativeK8STarget>(r);
  registerFlat<createAzureTarget, updateAzureTarget>(r);
  registerFlat<createEKSTarget, updateEKSTarget>(r);
  registerFlat<createGKETarget, updateGKETarget>(r);
  registerFlat<createDBTarget, updateDBTarget>(r);
  registerFlat<createZeroSSLTarget, updateZeroSSLTarget>(r);
  registerFlat<createGlobalSignTarget, updateGlobalSignTarget>(r);
  registerFlat<createGlobalSignAtlasTarget, updateGlobalSignAtlasTarget>(r);
  registerFlat<createGodaddyTarget, updateGodaddyTarget>(r);
  r.Register("create-linked-target", make<createLinkedTarget>());
  r.Register("update-linked-target", make<updateLinkedTarget>());

  r.Register("get-target", make<getTarget>());
  r.Register("get-target-details", make<getTargetDetails>());
  r.Register("list-targets", make<listTargets>());
  r.Register("delete-target", make<deleteTarget>());
  r.Register("delete-targets", make<deleteTargets>());
  r.Register("lock-target", make<lockTarget>());
  r.Register("unlock-target", make<unlockTarget>());
  r.Register("update-target", make<updateTarget>());
  r.Register("update-target-details", make<updateTargetDetails>());
  r.Register("assoc-target-item", make<assocTargetItem>());
  r.Register("delete-assoc-target-item", make<deleteTargetAssociation>());
}

}  // namespace morvelin::commands
