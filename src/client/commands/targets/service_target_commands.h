// The commands of the service kinds (target_params_service.h) and the group
// creates of the kinds whose parameter types came with their flat pairs:
// one line each over the templates of target_commands.h.
#pragma once

#include "client/commands/targets/target_commands.h"
#include "client/commands/targets/target_params_ca.h"
#include "client/commands/targets/target_params_llm.h"
#include "client/commands/targets/target_params_service.h"
#include "client/registry.h"

namespace morvelin::commands {

struct targetCreateArtifactory : targetCreateCmd<ArtifactoryTargetParams> {};
struct targetUpdateArtifactory : targetUpdateCmd<ArtifactoryTargetParams> {};
struct targetCreateGithub : targetCreateCmd<GithubTargetArgs> {};
struct targetUpdateGithub : targetUpdateCmd<GithubTargetArgs> {};
struct targetCreateGitlab : targetCreateCmd<GitlabTargetArgs> {};
struct targetUpdateGitlab : targetUpdateCmd<GitlabTargetArgs> {};
struct targetCreateCloudflare : targetCreateCmd<CloudflareTargetParams> {};
struct targetUpdateCloudflare : targetUpdateCmd<CloudflareTargetParams> {};
struct targetCreateKeycloak : targetCreateCmd<KeycloakTargetParams> {};
struct targetCreateOkta : targetCreateCmd<OktaTargetParams> {};
struct targetCreatePing : targetCreateCmd<PingTargetDetails> {};
struct targetCreateRabbitMq : targetCreateCmd<RabbitMQTargetDetails> {};
struct targetCreateSalesforce : targetCreateCmd<SalesforceTargetArgs> {};
struct targetCreateF5BigIp : targetCreateCmd<F5BigIpTargetDetails> {};
struct targetCreateAtlassian : targetCreateCmd<AtlassianTargetArgs> {};
struct targetUpdateAtlassian : targetUpdateCmd<AtlassianTargetArgs> {};

struct targetCreateGlobalSignAtlas : targetCreateCmd<GlobalSignAtlasTargetArgs> {};
struct targetCreateGlobalSign : targetCreateCmd<GlobalSignTargetArgs> {};
struct targetCreateGodaddy : targetCreateCmd<GodaddyGroupTargetArgs> {};
struct targetCreateHashiVault : targetCreateCmd<HashiVaultTargetArgs> {};
struct targetCreateK8s : targetCreateCmd<NativeK8STargetParams> {};
struct targetCreateLdap : targetCreateCmd<LdapCreateParams> {};
struct targetCreateSsh : targetCreateCmd<SshTargetParams> {};
struct targetCreateWeb : targetCreateCmd<WebTargetParams> {};
struct targetCreateWindows : targetCreateCmd<WindowsTargetParams> {};
struct targetCreateZeroSSL : targetCreateCmd<ZeroSSLTargetArgs> {};

// The language-model kinds; claude is the anthropic create under a second
// word (its endpoint stays the anthropic one).
struct targetCreateOpenAI : targetCreateCmd<OpenAITargetParams> {};
struct targetUpdateOpenAI : targetUpdateCmd<OpenAITargetParams> {};
struct targetCreateGemini : targetCreateCmd<GeminiTargetParams> {};
struct targetUpdateGemini : targetUpdateCmd<GeminiTargetParams> {};
struct targetCreateAnthropic : targetCreateCmd<AnthropicTargetParams> {};
struct targetUpdateAnthropic : targetUpdateCmd<AnthropicTargetParams> {};
struct targetCreateClaude : targetCreateAnthropic {
  std::string Name() const override { return "claude"; }
  std::string Desc() const override { return "Creates a new Claude (Anthropic) target"; }
};
struct targetCreateGrok : targetCreateCmd<GrokTargetParams> {};
struct targetUpdateGrok : targetUpdateCmd<GrokTargetParams> {};
struct targetCreateBedrock : targetCreateCmd<BedrockTargetParams> {};
struct targetUpdateBedrock : targetUpdateCmd<BedrockTargetParams> {};
struct targetCreateCustomLLM : targetCreateCmd<CustomLLMTargetParams> {};
struct targetUpdateCustomLLM : targetUpdateCmd<CustomLLMTargetParams> {};

// The flat pairs, named for their commands.
struct createArtifactoryTarget : flatTargetCreateCmd<ArtifactoryTargetParams> {};
struct updateArtifactoryTarget : flatTargetUpdateCmd<ArtifactoryTargetParams> {};
struct createDockerhubTarget : flatTargetCreateCmd<DockerhubTargetParams> {};
struct updateDockerhubTarget : flatTargetUpdateCmd<DockerhubTargetParams> {};
struct createGithubTarget : flatTargetCreateCmd<GithubTargetArgs> {};
struct updateGithubTarget : flatTargetUpdateCmd<GithubTargetArgs> {};
struct createGitlabTarget : flatTargetCreateCmd<GitlabTargetArgs> {};
struct updateGitlabTarget : flatTargetUpdateCmd<GitlabTargetArgs> {};
struct createPingTarget : flatTargetCreateCmd<PingTargetDetails> {};
struct updatePingTarget : flatTargetUpdateCmd<PingTargetDetails> {};
struct createRabbitMQTarget : flatTargetCreateCmd<RabbitMQTargetDetails> {};
struct updateRabbitMQTarget : flatTargetUpdateCmd<UpdateRabbitMQTargetDetails> {};
struct createSalesforceTarget : flatTargetCreateCmd<SalesforceTargetArgs> {};
struct updateSalesforceTarget : flatTargetUpdateCmd<SalesforceTargetArgs> {};
struct createF5BigIpTarget : flatTargetCreateCmd<F5BigIpTargetDetails> {};
struct updateF5BigIpTarget : flatTargetUpdateCmd<UpdateF5BigIpTargetDetails> {};

}  // namespace morvelin::commands
