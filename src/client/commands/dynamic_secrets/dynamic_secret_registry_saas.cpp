// Registration of the dynamic-secret create and update commands of
// the hosted services GitHub, GitLab, OpenAI and Chef.
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "client/commands/dynamic_secrets/saas_producers.h"

namespace morvelin::commands {

MORVELIN_DS_KIND(githubKind, Github, Github)
MORVELIN_DS_KIND_WITHOUT_FLAT(gitlabKind, Gitlab)
MORVELIN_DS_KIND_WITHOUT_FLAT(openAIKind, OpenAI)
MORVELIN_DS_KIND(chefKind, Chef, Chef)

void registerDsSaasKind(client::Registry& r, dsKind kind) {
  registerDsKindOf<githubKind, gitlabKind, openAIKind, chefKind>(r, kind);
}

}  // namespace morvelin::commands
