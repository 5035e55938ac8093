// Registration of the dynamic-secret create and update commands of
// MySQL, PostgreSQL and Redshift.
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/mysql_producer.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "client/commands/dynamic_secrets/sql_producers.h"

namespace morvelin::commands {

MORVELIN_DS_KIND(mysqlKind, MySql, MySQL)
MORVELIN_DS_KIND(postgresqlKind, PostgreSql, PostgreSQL)
MORVELIN_DS_KIND(redshiftKind, Redshift, Redshift)

void registerDsSqlKind(client::Registry& r, dsKind kind) {
  registerDsKindOf<mysqlKind, postgresqlKind, redshiftKind>(r, kind);
}

}  // namespace morvelin::commands
