// The database kinds' create and update commands, Cassandra to Oracle in the
// kind order (the rest in rotated_secret_registry_db_later.cpp).
#include "client/commands/rotated_secrets/db_kinds.h"
#include "client/commands/rotated_secrets/rotated_secret_kind_registry.h"
#include "client/commands/rotated_secrets/sql_kinds.h"

namespace morvelin::commands {

void registerRsDatabaseKinds(client::Registry& r) {
  registerRsKindGroup<std::tuple<rsKindCommands<rotatedSecretCreateCassandra, rotatedSecretUpdateCassandra>,
                                 rsKindCommands<rotatedSecretCreateHanadb, rotatedSecretUpdateHanadb>,
                                 rsKindCommands<rotatedSecretCreateMongodb, rotatedSecretUpdateMongodb>,
                                 rsKindCommands<rotatedSecretCreateMssql, rotatedSecretUpdateMssql>,
                                 rsKindCommands<rotatedSecretCreateMysql, rotatedSecretUpdateMysql>,
                                 rsKindCommands<rotatedSecretCreateOracledb, rotatedSecretUpdateOracledb>>>(r);
}

}  // namespace morvelin::commands
