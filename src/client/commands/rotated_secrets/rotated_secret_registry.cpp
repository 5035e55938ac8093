// Registration of the rotated-secret commands: the group, its create and
// update nodes, then the create and the update command of every kind that is
// built, in the order of the kind table, each with its flat alias; then the
// operations on stored rotated secrets and the top-level
// gateway-rotate-secret.
#include <tuple>
#include <type_traits>

#include "client/commands/common/families.h"
#include "client/commands/rotated_secrets/cloud_kinds.h"
#include "client/commands/rotated_secrets/custom_kinds.h"
#include "client/commands/rotated_secrets/db_kinds.h"
#include "client/commands/rotated_secrets/flat_rotated_secrets.h"
#include "client/commands/rotated_secrets/host_kinds.h"
#include "client/commands/rotated_secrets/rotated_secret_ops.h"
#include "client/commands/rotated_secrets/rotated_secret_provision.h"
#include "client/commands/rotated_secrets/service_kinds.h"
#include "client/commands/rotated_secrets/sql_kinds.h"
#include "client/registry.h"

namespace morvelin::commands {

namespace {

template <class T>
client::RunnerFactory make() {
  return [] { return std::make_unique<T>(); };
}

// The built kinds' commands, by kind: (create, update); update is void for
// a kind without one.
template <class Create, class Update>
struct rsKindCommands {
  using create = Create;
  using update = Update;
  static constexpr rsKind kind = Create::row().kind;
};

using rsBuiltKinds = std::tuple<rsKindCommands<rotatedSecretCreateAws, rotatedSecretUpdateAws>,
                                rsKindCommands<rotatedSecretCreateAliCloud, rotatedSecretUpdateAliCloud>,
                                rsKindCommands<rotatedSecretCreateAzure, rotatedSecretUpdateAzure>,
                                rsKindCommands<rotatedSecretCreateCassandra, rotatedSecretUpdateCassandra>,
                                rsKindCommands<rotatedSecretCreateGcp, rotatedSecretUpdateGcp>,
                                rsKindCommands<rotatedSecretCreateHanadb, rotatedSecretUpdateHanadb>,
                                rsKindCommands<rotatedSecretCreateLdap, rotatedSecretUpdateLdap>,
                                rsKindCommands<rotatedSecretCreateMongodb, rotatedSecretUpdateMongodb>,
                                rsKindCommands<rotatedSecretCreateMssql, rotatedSecretUpdateMssql>,
                                rsKindCommands<rotatedSecretCreateMysql, rotatedSecretUpdateMysql>,
                                rsKindCommands<rotatedSecretCreateOracledb, rotatedSecretUpdateOracledb>,
                                rsKindCommands<rotatedSecretCreatePostgresql, rotatedSecretUpdatePostgresql>,
                                rsKindCommands<rotatedSecretCreateRedis, rotatedSecretUpdateRedis>,
                                rsKindCommands<rotatedSecretCreateRedshift, rotatedSecretUpdateRedshift>,
                                rsKindCommands<rotatedSecretCreateAerospike, rotatedSecretUpdateAerospike>,
                                rsKindCommands<rotatedSecretCreateSnowflake, rotatedSecretUpdateSnowflake>,
                                rsKindCommands<rotatedSecretCreateSsh, rotatedSecretUpdateSsh>,
                                rsKindCommands<rotatedSecretCreateWindows, rotatedSecretUpdateWindows>,
                                rsKindCommands<rotatedSecretCreateF5BigIp, void>,
                                rsKindCommands<rotatedSecretCreateOpenAI, rotatedSecretUpdateOpenAI>,
                                rsKindCommands<rotatedSecretCreateOkta, rotatedSecretUpdateOkta>,
                                rsKindCommands<rotatedSecretCreateDockerhub, rotatedSecretUpdateDockerhub>,
                                rsKindCommands<rotatedSecretCreateHashiVault, rotatedSecretUpdateHashiVault>,
                                rsKindCommands<rotatedSecretCreateSplunk, rotatedSecretUpdateSplunk>,
                                rsKindCommands<rotatedSecretCreateCustom, rotatedSecretUpdateCustom>>;

// Calls f with the commands of kind k, when it is built.
template <class F, size_t... I>
void forBuiltKind(rsKind k, F&& f, std::index_sequence<I...>) {
  (
      [&] {
        using C = std::tuple_element_t<I, rsBuiltKinds>;
        if (C::kind == k) f.template operator()<C>();
      }(),
      ...);
}

void registerKinds(client::Registry& r, bool update) {
  for (const RotatorKind& row : kRotatorKinds) {
    if (update && !row.hasUpdate) continue;
    const std::string word(row.word), verb = update ? "update" : "create";
    forBuiltKind(
        row.kind,
        [&]<class C>() {
          if (update) {
            if constexpr (!std::is_void_v<typename C::update>) {
              r.RegisterMember({"rotated-secret", verb, word}, make<typename C::update>(),
                               {"rotated-secret-" + verb + "-" + word});
            }
          } else {
            r.RegisterMember({"rotated-secret", verb, word}, make<typename C::create>(),
                             {"rotated-secret-" + verb + "-" + word});
          }
        },
        std::make_index_sequence<std::tuple_size_v<rsBuiltKinds>>{});
  }
}

}  // namespace

void RegisterRotatedSecretCommands(client::Registry& r) {
  r.Register("rotated-secret", make<rotatedSecretCommand>());
  r.RegisterMember({"rotated-secret", "create"}, make<rotatedSecretCreateCommand>(),
                   {"rotated-secret-create"});
  r.RegisterMember({"rotated-secret", "update"}, make<rotatedSecretUpdateCommand>(),
                   {"rotated-secret-update"});
  registerKinds(r, false);
  registerKinds(r, true);
  r.RegisterMember({"rotated-secret", "list"}, make<rotatedSecretList>(), {"rotated-secret-list"});
  r.RegisterMember({"rotated-secret", "delete"}, make<rotatedSecretDelete>(), {"rotated-secret-delete"});
  r.RegisterMember({"rotated-secret", "get-value"}, make<rotatedSecretGetValue>(), {"rotated-secret-get-value"});
  r.RegisterMember({"rotated-secret", "sync"}, make<rotatedSecretSync>(), {"rotated-secret-sync"});
  r.RegisterMember({"rotated-secret", "delete-sync"}, make<rotatedSecretDeleteSync>(),
                   {"rotated-secret-delete-sync"});
  r.RegisterMember({"rotated-secret", "provision"}, make<rotatedSecretProvisionCommand>(),
                   {"rotated-secret-provision"});
  registerRsProvisionSubCommands(r);
  r.Register("gateway-rotate-secret", make<rotateSecret>(), {"rotate-secret"});
  registerFlatRotatedSecretCommands(r);
}

}  // namespace morvelin::commands
