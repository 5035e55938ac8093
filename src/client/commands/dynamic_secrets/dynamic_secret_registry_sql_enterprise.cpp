// Registration of the dynamic-secret create and update commands of
// Microsoft SQL Server, SAP HANA and Oracle.
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "client/commands/dynamic_secrets/sql_producers.h"

namespace morvelin::commands {

MORVELIN_DS_KIND(mssqlKind, MsSql, MSSQL)
MORVELIN_DS_KIND(hanadbKind, HanaDb, HanaDb)
MORVELIN_DS_KIND(oracleKind, OracleDb, OracleDb)

void registerDsEnterpriseSqlKind(client::Registry& r, dsKind kind) {
  registerDsKindOf<mssqlKind, hanadbKind, oracleKind>(r, kind);
}

}  // namespace morvelin::commands
