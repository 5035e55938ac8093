// The database kinds' create and update commands from PostgreSQL on, in the
// kind order (F5 BIG-IP, which shares the flags of the other databases, has
// no update).
#include "client/commands/rotated_secrets/db_kinds.h"
#include "client/commands/rotated_secrets/rotated_secret_kind_registry.h"
#include "client/commands/rotated_secrets/sql_kinds.h"

namespace morvelin::commands {

void registerRsLaterDatabaseKinds(client::Registry& r) {
  registerRsKindGroup<std::tuple<rsKindCommands<rotatedSecretCreatePostgresql, rotatedSecretUpdatePostgresql>,
                                 rsKindCommands<rotatedSecretCreateRedis, rotatedSecretUpdateRedis>,
                                 rsKindCommands<rotatedSecretCreateRedshift, rotatedSecretUpdateRedshift>,
                                 rsKindCommands<rotatedSecretCreateAerospike, rotatedSecretUpdateAerospike>,
                                 rsKindCommands<rotatedSecretCreateSnowflake, rotatedSecretUpdateSnowflake>,
                                 rsKindCommands<rotatedSecretCreateF5BigIp, void>>>(r);
}

}  // namespace morvelin::commands
