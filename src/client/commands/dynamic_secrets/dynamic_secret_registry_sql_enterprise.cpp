// Registration of the dynamic-secret create and update commands of
// Microsoft SQL Server, SAP HANA and Oracle.
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "client/commands/dynamic_secrets/sql_producers.h"

namespace morvelin::commands {

// The command types, named as the registry's ledger names them.
struct dynamicSecretCreateMsSql : dsProducerCmd<mssqlKind, false, false> {};
struct dynamicSecretUpdateMsSql : dsProducerCmd<mssqlKind, true, false> {};
struct gatewayCreateProducerMSSQL : dsProducerCmd<mssqlKind, false, true> {};
struct gatewayUpdateProducerMSSQL : dsProducerCmd<mssqlKind, true, true> {};
struct dynamicSecretCreateHanaDb : dsProducerCmd<hanadbKind, false, false> {};
struct dynamicSecretUpdateHanaDb : dsProducerCmd<hanadbKind, true, false> {};
struct gatewayCreateProducerHanaDb : dsProducerCmd<hanadbKind, false, true> {};
struct gatewayUpdateProducerHanaDb : dsProducerCmd<hanadbKind, true, true> {};
struct dynamicSecretCreateOracleDb : dsProducerCmd<oracleKind, false, false> {};
struct dynamicSecretUpdateOracleDb : dsProducerCmd<oracleKind, true, false> {};
struct gatewayCreateProducerOracleDb : dsProducerCmd<oracleKind, false, true> {};
struct gatewayUpdateProducerOracleDb : dsProducerCmd<oracleKind, true, true> {};

void registerDsEnterpriseSqlKind(client::Registry& r, dsKind kind) {
  switch (kind) {
    case dsKind::MsSql:
      return registerDsKind<dynamicSecretCreateMsSql, dynamicSecretUpdateMsSql, gatewayCreateProducerMSSQL,
                            gatewayUpdateProducerMSSQL>(r, kind);
    case dsKind::HanaDb:
      return registerDsKind<dynamicSecretCreateHanaDb, dynamicSecretUpdateHanaDb, gatewayCreateProducerHanaDb,
                            gatewayUpdateProducerHanaDb>(r, kind);
    case dsKind::OracleDb:
      return registerDsKind<dynamicSecretCreateOracleDb, dynamicSecretUpdateOracleDb,
                            gatewayCreateProducerOracleDb, gatewayUpdateProducerOracleDb>(r, kind);
    default:
      return;
  }
}

}  // namespace morvelin::commands
