// Registration of the target commands: the group, its members with their
// flat aliases (found by the registry's Get only), every kind's create and
// update, the flat pairs and the flat lifecycle commands. The commands'
// factories are compiled in the units of their kinds (target_factories_*.cpp
// and the commands' own units).
#include "client/commands/common/families.h"
#include "client/commands/targets/aerospike_target.h"
#include "client/commands/targets/assoc_target_item.h"
#include "client/commands/targets/ca_target_commands.h"
#include "client/commands/targets/db_target_commands.h"
#include "client/commands/targets/target_registry_steps.h"
#include "client/commands/targets/linked_target.h"
#include "client/commands/targets/service_target_commands.h"
#include "client/commands/targets/target_assoc.h"
#include "client/commands/targets/target_commands.h"
#include "client/commands/targets/target_lifecycle.h"
#include "client/commands/targets/target_update_commands.h"
#include "client/registry.h"

namespace morvelin::commands {

using namespace targetreg;

namespace {

// The service and language-model kinds and their flat pairs.
void registerServiceTargetCommands(client::Registry& r) {
  // The template argument picks the command type and the second argument its kind, so both must
  // name the same target. A new kind needs its create line and, if it can be updated, an update
  // line in one of the three functions of this unit.
  registerCreate<targetCreateArtifactory>(r, targetKind::Artifactory);
  registerCreate<targetCreateCloudflare>(r, targetKind::Cloudflare);
  registerCreate<targetCreateGithub>(r, targetKind::Github);
  registerCreate<targetCreateGitlab>(r, targetKind::Gitlab);
  registerCreate<targetCreateAtlassian>(r, targetKind::Atlassian);
  registerCreate<targetCreateGlobalSignAtlas>(r, targetKind::GlobalSignAtlas);
  registerCreate<targetCreateGlobalSign>(r, targetKind::GlobalSign);
  registerCreate<targetCreateGodaddy>(r, targetKind::Godaddy);
  registerCreate<targetCreateHashiVault>(r, targetKind::HashiVault);
  registerCreate<targetCreateK8s>(r, targetKind::K8s);
  registerCreate<targetCreateLdap>(r, targetKind::Ldap);
  registerCreate<targetCreatePing>(r, targetKind::Ping);
  registerCreate<targetCreateRabbitMq>(r, targetKind::RabbitMQ);
  registerCreate<targetCreateSalesforce>(r, targetKind::Salesforce);
  registerCreate<targetCreateSsh>(r, targetKind::Ssh);
  registerCreate<targetCreateWeb>(r, targetKind::Web);
  registerCreate<targetCreateWindows>(r, targetKind::Windows);
  registerCreate<targetCreateZeroSSL>(r, targetKind::ZeroSSL);
  registerCreate<targetCreateOpenAI>(r, targetKind::OpenAI);
  registerCreate<targetCreateGemini>(r, targetKind::Gemini);
  registerCreate<targetCreateAnthropic>(r, targetKind::Anthropic);
  // Claude has command types of its own beside the Anthropic ones, and its path and alias are
  // written out instead of coming from a targetKind. The alias is the path joined by hyphens:
  // target, create, claude gives target-create-claude.
  r.RegisterMember({"target", "create", "claude"}, make<targetCreateClaude>(), {"target-create-claude"});
  registerCreate<targetCreateGrok>(r, targetKind::Grok);
  registerCreate<targetCreateBedrock>(r, targetKind::Bedrock);
  registerCreate<targetCreateCustomLLM>(r, targetKind::CustomLLM);
  registerCreate<targetCreateOkta>(r, targetKind::Okta);
  registerCreate<targetCreateKeycloak>(r, targetKind::Keycloak);
  registerCreate<targetCreateF5BigIp>(r, targetKind::F5BigIp);
  // Only some of the kinds created above get their update here. Ping, RabbitMQ, Okta and others
  // get theirs in registerTargetUpdateKinds, and GlobalSignAtlas in RegisterTargetCommands, so
  // look through all three before adding one.
  registerUpdate<targetUpdateArtifactory>(r, targetKind::Artifactory);
  registerUpdate<targetUpdateCloudflare>(r, targetKind::Cloudflare);
  registerUpdate<targetUpdateGithub>(r, targetKind::Github);
  registerUpdate<targetUpdateGitlab>(r, targetKind::Gitlab);
  registerUpdate<targetUpdateAtlassian>(r, targetKind::Atlassian);
  registerUpdate<targetUpdateOpenAI>(r, targetKind::OpenAI);
  registerUpdate<targetUpdateGemini>(r, targetKind::Gemini);
  registerUpdate<targetUpdateAnthropic>(r, targetKind::Anthropic);
  registerUpdate<targetUpdateGrok>(r, targetKind::Grok);
  registerUpdate<targetUpdateBedrock>(r, targetKind::Bedrock);
  registerUpdate<targetUpdateCustomLLM>(r, targetKind::CustomLLM);
  // A flat pair takes its create and update types together, in that order, and no kind. Swapping
  // the two would put each command in the other's place.
  registerFlat<createArtifactoryTarget, updateArtifactoryTarget>(r);
  // Dockerhub is split: its flat pair is registered here, while its create and update members are
  // in RegisterTargetCommands.
  registerFlat<createDockerhubTarget, updateDockerhubTarget>(r);
  registerFlat<createGithubTarget, updateGithubTarget>(r);
  registerFlat<createGitlabTarget, updateGitlabTarget>(r);
  registerFlat<createPingTarget, updatePingTarget>(r);
  registerFlat<createRabbitMQTarget, updateRabbitMQTarget>(r);
  registerFlat<createSalesforceTarget, updateSalesforceTarget>(r);
  registerFlat<createF5BigIpTarget, updateF5BigIpTarget>(r);
}

// The `target update <kind>` commands of the connection, certificate-authority
// and DNS-provider kinds, and `target update linked`.
void registerTargetUpdateKinds(client::Registry& r) {
  registerUpdate<targetUpdateGlobalSign>(r, targetKind::GlobalSign);
  registerUpdate<targetUpdateGodaddy>(r, targetKind::Godaddy);
  registerUpdate<targetUpdateHashiVault>(r, targetKind::HashiVault);
  registerUpdate<targetUpdateK8s>(r, targetKind::K8s);
  registerUpdate<targetUpdateLdap>(r, targetKind::Ldap);
  // A linked target has no targetKind in this unit, so its path and alias are spelled out, as they
  // are for its create command.
  r.RegisterMember({"target", "update", "linked"}, make<targetUpdateLinked>(), {"target-update-linked"});
  registerUpdate<targetUpdatePing>(r, targetKind::Ping);
  registerUpdate<targetUpdateRabbitMq>(r, targetKind::RabbitMQ);
  registerUpdate<targetUpdateSalesforce>(r, targetKind::Salesforce);
  registerUpdate<targetUpdateSsh>(r, targetKind::Ssh);
  registerUpdate<targetUpdateWeb>(r, targetKind::Web);
  registerUpdate<targetUpdateWindows>(r, targetKind::Windows);
  registerUpdate<targetUpdateZeroSSL>(r, targetKind::ZeroSSL);
  // The creates for Sectigo, LetsEncrypt, GoogleTrust and DigiCert are in RegisterTargetCommands,
  // not beside those of the service kinds.
  registerUpdate<targetUpdateSectigo>(r, targetKind::Sectigo);
  registerUpdate<targetUpdateLetsEncrypt>(r, targetKind::LetsEncrypt);
  registerUpdate<targetUpdateGoogleTrust>(r, targetKind::GoogleTrust);
  registerUpdate<targetUpdateDigiCert>(r, targetKind::DigiCert);
  // Mirrors the hand-written create entry for claude. The two must keep the same last path element
  // so that create and update are found under one name.
  r.RegisterMember({"target", "update", "claude"}, make<targetUpdateClaude>(), {"target-update-claude"});
  registerUpdate<targetUpdateOkta>(r, targetKind::Okta);
  registerUpdate<targetUpdateKeycloak>(r, targetKind::Keycloak);
  registerUpdate<targetUpdateF5BigIp>(r, targetKind::F5BigIp);
}

}  // namespace

// Fills the registry passed in with every target command of this unit. The two helpers above have
// internal linkage, so this is the one way to reach them, and a helper that is not called from
// here leaves its commands unregistered.
void RegisterTargetCommands(client::Registry& r) {
  // The group itself is entered with Register under a single name. Its members follow with their
  // place inside the group, and the per-kind commands sit one level deeper, under create and
  // update.
  r.Register("target", make<targetCommand>());
  registerMember<targetCreateCommand>(r, "create");
  registerMember<targetUpdateCommand>(r, "update");
  registerMember<targetList>(r, "list");
  registerMember<targetGet>(r, "get");
  registerMember<targetGetDetails>(r, "get-details");
  registerMember<targetDelete>(r, "delete");
  // The create kinds, then the update kinds, each in the group's order.
  registerCreate<targetCreateAws>(r, targetKind::Aws);
  // This block covers the cloud, database, cluster and certificate kinds that the service helper
  // does not create. Registering a kind both here and there would enter the same path twice.
  registerCreate<targetCreateDockerhub>(r, targetKind::Dockerhub);
  registerCreate<targetCreateGcp>(r, targetKind::Gcp);
  registerCreate<targetCreateSplunk>(r, targetKind::Splunk);
  registerCreate<targetCreateAliCloud>(r, targetKind::AliCloud);
  registerCreate<targetCreateAzure>(r, targetKind::Azure);
  registerCreate<targetCreateDB>(r, targetKind::Db);
  // Aerospike is registered apart from targetKind::Db with its own command type, so its path and
  // alias are given by hand. The update entry further down must use the same name.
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
  // The matching create is in registerServiceTargetCommands, which runs only after this line, so
  // this kind's update is registered before its create.
  registerUpdate<targetUpdateGlobalSignAtlas>(r, targetKind::GlobalSignAtlas);
  // The helpers run after the creates and updates above, so registration order is not all creates
  // followed by all updates. Moving a line between functions changes its place in that order.
  registerServiceTargetCommands(r);
  registerTargetUpdateKinds(r);

  // The hidden flat pairs.
  registerFlat<createAwsTarget, updateAwsTarget>(r);
  // The flat commands live beside the grouped ones and have separate types: createGcpTarget here,
  // targetCreateGcp in the group. A change to one type does not by itself reach the other.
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
  // The linked pair is registered by name, one command at a time. The flat name puts the verb
  // first, create-linked-target, while the alias of the grouped command is target-create-linked,
  // so the two do not collide.
  r.Register("create-linked-target", make<createLinkedTarget>());
  r.Register("update-linked-target", make<updateLinkedTarget>());

  // These names stand at the top level, not under the target group. get-target uses the getTarget
  // type while the group's get uses targetGet, so both have to be considered when the behaviour of
  // one changes.
  r.Register("get-target", make<getTarget>());
  r.Register("get-target-details", make<getTargetDetails>());
  r.Register("list-targets", make<listTargets>());
  r.Register("delete-target", make<deleteTarget>());
  // Differs from the entry above by one letter but is a command of its own with its own type, so
  // the singular and plural forms must not be merged or swapped.
  r.Register("delete-targets", make<deleteTargets>());
  r.Register("lock-target", make<lockTarget>());
  r.Register("unlock-target", make<unlockTarget>());
  // Unlike target update, which is the parent of the per-kind commands, this is a single flat
  // command. update-target-details is registered separately with another type.
  r.Register("update-target", make<updateTarget>());
  r.Register("update-target-details", make<updateTargetDetails>());
  r.Register("assoc-target-item", make<assocTargetItem>());
  // The registered string decides what the user types, not the type's name:
  // deleteTargetAssociation answers to delete-assoc-target-item, the counterpart of the line
  // above.
  r.Register("delete-assoc-target-item", make<deleteTargetAssociation>());
}

}  // namespace morvelin::commands
