// Registration of the dynamic-secret create and update commands of
// the hosted services GitHub, GitLab, OpenAI and Chef.
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "client/commands/dynamic_secrets/saas_producers.h"

namespace morvelin::commands {

// The command types, named as the registry's ledger names them.
struct dynamicSecretCreateGithub : dsProducerCmd<githubKind, false, false> {};
struct dynamicSecretUpdateGithub : dsProducerCmd<githubKind, true, false> {};
struct gatewayCreateProducerGithub : dsProducerCmd<githubKind, false, true> {};
struct gatewayUpdateProducerGithub : dsProducerCmd<githubKind, true, true> {};
struct dynamicSecretCreateGitlab : dsProducerCmd<gitlabKind, false, false> {};
struct dynamicSecretUpdateGitlab : dsProducerCmd<gitlabKind, true, false> {};
struct dynamicSecretCreateOpenAI : dsProducerCmd<openAIKind, false, false> {};
struct dynamicSecretUpdateOpenAI : dsProducerCmd<openAIKind, true, false> {};
struct dynamicSecretCreateChef : dsProducerCmd<chefKind, false, false> {};
struct dynamicSecretUpdateChef : dsProducerCmd<chefKind, true, false> {};
struct gatewayCreateProducerChef : dsProducerCmd<chefKind, false, true> {};
struct gatewayUpdateProducerChef : dsProducerCmd<chefKind, true, true> {};

void registerDsSaasKind(client::Registry& r, dsKind kind) {
  switch (kind) {
    case dsKind::Github:
      return registerDsKind<dynamicSecretCreateGithub, dynamicSecretUpdateGithub, gatewayCreateProducerGithub,
                            gatewayUpdateProducerGithub>(r, kind);
    case dsKind::Gitlab:
      return registerDsKind<dynamicSecretCreateGitlab, dynamicSecretUpdateGitlab, void, void>(r, kind);
    case dsKind::OpenAI:
      return registerDsKind<dynamicSecretCreateOpenAI, dynamicSecretUpdateOpenAI, void, void>(r, kind);
    case dsKind::Chef:
      return registerDsKind<dynamicSecretCreateChef, dynamicSecretUpdateChef, gatewayCreateProducerChef,
                            gatewayUpdateProducerChef>(r, kind);
    default:
      return;
  }
}

}  // namespace morvelin::commands
