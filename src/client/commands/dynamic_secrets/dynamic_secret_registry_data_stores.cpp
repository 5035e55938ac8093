// Registration of the dynamic-secret create and update commands of
// Cassandra, Redis, Aerospike, Snowflake and MongoDB.
#include "client/commands/dynamic_secrets/aerospike_producer.h"
#include "client/commands/dynamic_secrets/cassandra_redis_producers.h"
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "client/commands/dynamic_secrets/snowflake_mongo_producers.h"

namespace morvelin::commands {

MORVELIN_DS_KIND(cassandraKind, Cassandra, Cassandra)
MORVELIN_DS_KIND(redisKind, Redis, Redis)
MORVELIN_DS_KIND_WITHOUT_FLAT(aerospikeKind, Aerospike)
MORVELIN_DS_KIND(snowflakeKind, Snowflake, Snowflake)
MORVELIN_DS_KIND(mongoKind, MongoDb, Mongo)

void registerDsDataStoreKind(client::Registry& r, dsKind kind) {
  registerDsKindOf<cassandraKind, redisKind, aerospikeKind, snowflakeKind, mongoKind>(r, kind);
}

}  // namespace morvelin::commands
