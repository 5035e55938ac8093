// Registration of the dynamic-secret create and update commands of
// Cassandra, Redis, Aerospike, Snowflake and MongoDB.
#include "client/commands/dynamic_secrets/aerospike_producer.h"
#include "client/commands/dynamic_secrets/cassandra_redis_producers.h"
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "client/commands/dynamic_secrets/snowflake_mongo_producers.h"

namespace morvelin::commands {

// The command types, named as the registry's ledger names them.
struct dynamicSecretCreateCassandra : dsProducerCmd<cassandraKind, false, false> {};
struct dynamicSecretUpdateCassandra : dsProducerCmd<cassandraKind, true, false> {};
struct gatewayCreateProducerCassandra : dsProducerCmd<cassandraKind, false, true> {};
struct gatewayUpdateProducerCassandra : dsProducerCmd<cassandraKind, true, true> {};
struct dynamicSecretCreateRedis : dsProducerCmd<redisKind, false, false> {};
struct dynamicSecretUpdateRedis : dsProducerCmd<redisKind, true, false> {};
struct gatewayCreateProducerRedis : dsProducerCmd<redisKind, false, true> {};
struct gatewayUpdateProducerRedis : dsProducerCmd<redisKind, true, true> {};
struct dynamicSecretCreateAerospike : dsProducerCmd<aerospikeKind, false, false> {};
struct dynamicSecretUpdateAerospike : dsProducerCmd<aerospikeKind, true, false> {};
struct dynamicSecretCreateSnowflake : dsProducerCmd<snowflakeKind, false, false> {};
struct dynamicSecretUpdateSnowflake : dsProducerCmd<snowflakeKind, true, false> {};
struct gatewayCreateProducerSnowflake : dsProducerCmd<snowflakeKind, false, true> {};
struct gatewayUpdateProducerSnowflake : dsProducerCmd<snowflakeKind, true, true> {};
struct dynamicSecretCreateMongoDb : dsProducerCmd<mongoKind, false, false> {};
struct dynamicSecretUpdateMongoDb : dsProducerCmd<mongoKind, true, false> {};
struct gatewayCreateProducerMongo : dsProducerCmd<mongoKind, false, true> {};
struct gatewayUpdateProducerMongo : dsProducerCmd<mongoKind, true, true> {};

void registerDsDataStoreKind(client::Registry& r, dsKind kind) {
  switch (kind) {
    case dsKind::Cassandra:
      return registerDsKind<dynamicSecretCreateCassandra, dynamicSecretUpdateCassandra,
                            gatewayCreateProducerCassandra, gatewayUpdateProducerCassandra>(r, kind);
    case dsKind::Redis:
      return registerDsKind<dynamicSecretCreateRedis, dynamicSecretUpdateRedis, gatewayCreateProducerRedis,
                            gatewayUpdateProducerRedis>(r, kind);
    case dsKind::Aerospike:
      return registerDsKind<dynamicSecretCreateAerospike, dynamicSecretUpdateAerospike, void, void>(r, kind);
    case dsKind::Snowflake:
      return registerDsKind<dynamicSecretCreateSnowflake, dynamicSecretUpdateSnowflake,
                            gatewayCreateProducerSnowflake, gatewayUpdateProducerSnowflake>(r, kind);
    case dsKind::MongoDb:
      return registerDsKind<dynamicSecretCreateMongoDb, dynamicSecretUpdateMongoDb,
                            gatewayCreateProducerMongo, gatewayUpdateProducerMongo>(r, kind);
    default:
      return;
  }
}

}  // namespace morvelin::commands
