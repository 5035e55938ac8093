// Registration of the dynamic-secret create and update commands of
// MySQL, PostgreSQL and Redshift.
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/mysql_producer.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "client/commands/dynamic_secrets/sql_producers.h"

namespace morvelin::commands {

// The command types, named as the registry's ledger names them.
struct dynamicSecretCreateMySql : dsProducerCmd<mysqlKind, false, false> {};
struct dynamicSecretUpdateMySql : dsProducerCmd<mysqlKind, true, false> {};
struct gatewayCreateProducerMySQL : dsProducerCmd<mysqlKind, false, true> {};
struct gatewayUpdateProducerMySQL : dsProducerCmd<mysqlKind, true, true> {};
struct dynamicSecretCreatePostgreSql : dsProducerCmd<postgresqlKind, false, false> {};
struct dynamicSecretUpdatePostgreSql : dsProducerCmd<postgresqlKind, true, false> {};
struct gatewayCreateProducerPostgreSQL : dsProducerCmd<postgresqlKind, false, true> {};
struct gatewayUpdateProducerPostgreSQL : dsProducerCmd<postgresqlKind, true, true> {};
struct dynamicSecretCreateRedshift : dsProducerCmd<redshiftKind, false, false> {};
struct dynamicSecretUpdateRedshift : dsProducerCmd<redshiftKind, true, false> {};
struct gatewayCreateProducerRedshift : dsProducerCmd<redshiftKind, false, true> {};
struct gatewayUpdateProducerRedshift : dsProducerCmd<redshiftKind, true, true> {};

void registerDsSqlKind(client::Registry& r, dsKind kind) {
  switch (kind) {
    case dsKind::MySql:
      return registerDsKind<dynamicSecretCreateMySql, dynamicSecretUpdateMySql, gatewayCreateProducerMySQL,
                            gatewayUpdateProducerMySQL>(r, kind);
    case dsKind::PostgreSql:
      return registerDsKind<dynamicSecretCreatePostgreSql, dynamicSecretUpdatePostgreSql,
                            gatewayCreateProducerPostgreSQL, gatewayUpdateProducerPostgreSQL>(r, kind);
    case dsKind::Redshift:
      return registerDsKind<dynamicSecretCreateRedshift, dynamicSecretUpdateRedshift,
                            gatewayCreateProducerRedshift, gatewayUpdateProducerRedshift>(r, kind);
    default:
      return;
  }
}

}  // namespace morvelin::commands
