// Registration of the dynamic-secret commands: the group, its create and
// update nodes, one create and one update member per kind of the kind table
// (with their flat aliases), and the kinds' older flat commands.
#include "client/commands/common/families.h"
#include "client/commands/dynamic_secrets/mysql_producer.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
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
}

}  // namespace morvelin::commands
