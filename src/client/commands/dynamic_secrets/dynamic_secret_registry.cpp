// Registration of the dynamic-secret commands: the group, its create and
// update nodes, one create and one update member per kind of the kind table
// (with their flat aliases), the kinds' older flat commands, the producer
// management commands and the temporary-credential commands.
#include "client/commands/common/families.h"
#include "client/commands/dynamic_secrets/create_dynamic_secret.h"
#include "client/commands/dynamic_secrets/get_dynamic_secret_value.h"
#include "client/commands/dynamic_secrets/kubeconfig_generate.h"
#include "client/commands/dynamic_secrets/mysql_producer.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "client/commands/dynamic_secrets/producer_management.h"
#include "client/commands/dynamic_secrets/tmp_creds.h"
#include "client/registry.h"

namespace morvelin::commands {

// The command types, named as the registry's ledger names them.
struct dynamicSecretCreateMySql : dsProducerCmd<mysqlKind, false, false> {};
struct dynamicSecretUpdateMySql : dsProducerCmd<mysqlKind, true, false> {};
struct gatewayCreateProducerMySQL : dsProducerCmd<mysqlKind, false, true> {};
struct gatewayUpdateProducerMySQL : dsProducerCmd<mysqlKind, true, true> {};

namespace {

template <class T>
client::RunnerFactory make() {
  return [] { return std::make_unique<T>(); };
}

// One kind's four commands, under the words of its table row.
template <class Create, class Update, class FlatCreate, class FlatUpdate>
void registerKind(client::Registry& r, dsKind kind) {
  const ProducerKind& row = producerKind(kind);
  const std::string word(row.word);
  r.RegisterMember({"dynamic-secret", "create", word}, make<Create>(), {"dynamic-secret-create-" + word});
  r.RegisterMember({"dynamic-secret", "update", word}, make<Update>(), {"dynamic-secret-update-" + word});
  if constexpr (!std::is_void_v<FlatCreate>) {
    r.Register("gateway-create-producer-" + std::string(row.flatWord), make<FlatCreate>());
    r.Register("gateway-update-producer-" + std::string(row.flatWord), make<FlatUpdate>());
  }
}

}  // namespace

void RegisterDynamicSecretCommands(client::Registry& r) {
  r.Register("dynamic-secret", make<dynamicSecretCommand>());
  r.RegisterMember({"dynamic-secret", "create"}, make<dynamicSecretCreateCommand>(), {"dynamic-secret-create"});
  r.RegisterMember({"dynamic-secret", "update"}, make<dynamicSecretUpdateCommand>(), {"dynamic-secret-update"});
  registerKind<dynamicSecretCreateMySql, dynamicSecretUpdateMySql, gatewayCreateProducerMySQL,
               gatewayUpdateProducerMySQL>(r, dsKind::MySql);

  r.RegisterMember({"dynamic-secret", "list"}, make<dynamicSecretList>(), {"dynamic-secret-list"});
  r.RegisterMember({"dynamic-secret", "get"}, make<dynamicSecretGet>(), {"dynamic-secret-get"});
  r.RegisterMember({"dynamic-secret", "delete"}, make<dynamicSecretDelete>(), {"dynamic-secret-delete"});
  r.Register("gateway-list-producers", make<gatewayListProducers>());
  r.Register("gateway-get-producer", make<gatewayGetProducer>());
  r.Register("gateway-delete-producer", make<gatewayDeleteProducer>());
  r.Register("gateway-start-producer", make<gatewayStartProducer>());
  r.Register("gateway-stop-producer", make<gatewayStopProducer>());

  r.RegisterMember({"dynamic-secret", "tmp-creds"}, make<dynamicSecretTmpCredsCommand>(),
                   {"dynamic-secret-tmp-creds"});
  r.RegisterMember({"dynamic-secret", "tmp-creds", "get"}, make<dynamicSecretTmpCredsGet>(),
                   {"dynamic-secret-tmp-creds-get"});
  r.RegisterMember({"dynamic-secret", "tmp-creds", "update"}, make<dynamicSecretTmpCredsUpdate>(),
                   {"dynamic-secret-tmp-creds-update"});
  r.RegisterMember({"dynamic-secret", "tmp-creds", "delete"}, make<dynamicSecretTmpCredsDelete>(),
                   {"dynamic-secret-tmp-creds-delete"});
  r.Register("create-dynamic-secret", make<createDynamicSecret>());
  r.Register("kubeconfig-generate", make<KubeconfigGenerate>());
  r.RegisterMember({"dynamic-secret", "get-value"}, make<dynamicSecretGetValue>(), {"dynamic-secret-get-value"});
  r.Register("get-dynamic-secret-value", make<getDynamicSecretValue>());
  r.Register("gateway-get-producer-tmp-creds", make<gatewayGetTmpUsers>());
  r.Register("gateway-update-producer-tmp-creds", make<gatewayUpdateTmpUsers>());
  r.Register("gateway-revoke-producer-tmp-creds", make<gatewayRevokeTmpUsers>());
}

}  // namespace morvelin::commands
