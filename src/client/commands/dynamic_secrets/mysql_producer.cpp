#include "client/commands/dynamic_secrets/mysql_producer.h"

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "client/commands/dynamic_secrets/kind_checks.h"
#include "core/duration.h"
#include "core/gofmt.h"
#include "gateway/requests/username_template.h"

namespace morvelin::commands {

void MySQLProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, R"(cli:"target-name" nonBlank:"true" usage:"Name of existing target to use in dynamic secret creation" json:"target-name")");
  f("DBName", DBName, R"(cli:"d,mysql-dbname" hidden:"true" usage:"MySQL DB Name" json:"mysql-dbname")");
  f("DBUsername", DBUsername, R"(cli:"mysql-username" hidden:"true" usage:"MySQL Username" json:"mysql-username")");
  f("DBPassword", DBPassword, R"(cli:"mysql-password" hidden:"true" usage:"MySQL Password" json:"mysql-password")");
  f("DBHost", DBHost, R"(cli:"mysql-host" hidden:"true" dft:"127.0.0.1" usage:"MySQL Host" json:"mysql-host")");
  f("DBPort", DBPort, R"(cli:"mysql-port" hidden:"true" dft:"3306" usage:"MySQL Port" json:"mysql-port")");
  f("CreationStatements", CreationStatements,
    R"(cli:"mysql-statements" usage:"MySQL Creation statements" json:"mysql-screation-statements")");
  f("RevocationStatements", RevocationStatements,
    R"(cli:"mysql-revocation-statements" usage:"MySQL Revocation statements" json:"mysql-revocation-statements")");
  MV_EMBED(SslHidden);
  f("SSLConnectionCertificate", SSLConnectionCertificate,
    R"(cli:"ssl-certificate" hidden:"true" usage:"SSL connection certificate" json:"ssl-certificate")");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")");
  f("UserTtl", UserTtl, R"(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")");
  f("DBServerCertificates", DBServerCertificates,
    R"(cli:"db-server-certificates" hidden:"true" usage:"(Optional) DB server certificates" json:"db-server-certificates")");
  f("DBServerName", DBServerName,
    R"(cli:"db-server-name" hidden:"true" usage:"(Optional) Server name for certificate verification" json:"db-server-name")");
  MV_EMBED(UsernameTemplate);
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
  MV_EMBED(PasswordLength);
  MV_EMBED(DSPasswordPolicyArgs);
  f.Embed("remoteAccess", remoteAccess);
}

void MySQLProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "60m";
  if (DBHost.empty()) DBHost = "127.0.0.1";
  if (DBPort.empty()) DBPort = "3306";
  if (CreationStatements.empty()) CreationStatements = kMySQLCreationStatements;
  if (RevocationStatements.empty()) RevocationStatements = kMySQLRevocationStatements;
}

Result<void> MySQLProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(checkSslCertificate(SSLConnectionCertificate));
  if (remoteAccess.Enabled()) MORVELIN_TRY_VOID(checkDbRemoteAccess(remoteAccess, TargetName, DBName));
  MORVELIN_TRY_VOID(checkDbConnection(TargetName, DBName, DBUsername, DBPassword, showWarning, curl,
                                      {"MySQL Server user:", "MySQL Server password:"}));
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  MORVELIN_TRY_VOID(gateway::requests::ValidateUsernameTemplate(UsernameTemplate.CustomUsernameTemplate));
  return checkPasswordFlags(PasswordLength, DSPasswordPolicyArgs, true);
}

gateway::requests::DSProducerDetails MySQLProducerArgs::build(bool curl, sdk::Client* client) const {
  gateway::requests::DSProducerDetails d = newDbDefinition(*this, "mysql", curl, client);
  auto& db = d.DbProducerDetails.DbTargetDetails;
  d.MysqlProducerDetails.MysqlCreationStatements = CreationStatements;
  d.MysqlProducerDetails.MysqlRevocationStatements = RevocationStatements;
  db.SSLConnectionMode = SslHidden.SSLConnection;
  db.SSLConnectionCertificate = SSLConnectionCertificate;
  db.DBServerCertificates = DBServerCertificates;
  db.DBServerName = DBServerName;
  d.DSProducer.TrellantInfo = dbRemoteAccessBlock(remoteAccess);
  return d;
}

}  // namespace morvelin::commands
