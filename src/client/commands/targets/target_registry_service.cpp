// Registration of the service and language-model kinds of the target group
// and their flat pairs.
#include "client/commands/targets/service_target_commands.h"
#include "client/commands/targets/target_registry_steps.h"

namespace morvelin::commands {

using namespace targetreg;

void registerServiceTargetCommands(client::Registry& r) {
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
  r.RegisterMember({"target", "create", "claude"}, make<targetCreateClaude>(), {"target-create-claude"});
  registerCreate<targetCreateGrok>(r, targetKind::Grok);
  registerCreate<targetCreateBedrock>(r, targetKind::Bedrock);
  registerCreate<targetCreateCustomLLM>(r, targetKind::CustomLLM);
  registerCreate<targetCreateOkta>(r, targetKind::Okta);
  registerCreate<targetCreateKeycloak>(r, targetKind::Keycloak);
  registerCreate<targetCreateF5BigIp>(r, targetKind::F5BigIp);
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
  registerFlat<createArtifactoryTarget, updateArtifactoryTarget>(r);
  registerFlat<createDockerhubTarget, updateDockerhubTarget>(r);
  registerFlat<createGithubTarget, updateGithubTarget>(r);
  registerFlat<createGitlabTarget, updateGitlabTarget>(r);
  registerFlat<createPingTarget, updatePingTarget>(r);
  registerFlat<createRabbitMQTarget, updateRabbitMQTarget>(r);
  registerFlat<createSalesforceTarget, updateSalesforceTarget>(r);
  registerFlat<createF5BigIpTarget, updateF5BigIpTarget>(r);
}

}  // namespace morvelin::commands
