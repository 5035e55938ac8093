#include "core/strconv.h"
#include "infra/types/text_ops.h"
#include "platform/azure.h"
#include "targets/db_connections.h"

namespace morvelin::targets {

Result<MssqlDriver> getMssqlConnectionOptionsAndDriverName(const types::DbTargetDetails& d) {
  MssqlDriver out;
  if (d.ConnectionType.IsCloudId() && types::textops::EqualFold(d.CloudServiceProvider, "azure")) {
    out.driver = "azuresql";
    out.options.user = d.MssqlAzureClientID + "@" + d.MssqlAzureTenantID;
    out.options.password = d.MssqlAzureClientSecret;
  } else if (d.ConnectionType.IsCredentials() || d.ConnectionType.IsParentTarget()) {
    out.driver = "sqlserver";
    out.options.user = d.DbUserName;
    out.options.password = d.DbPwd;
  } else {
    return Fail("invalid connection type {} with cloud service provider {}", std::string(d.ConnectionType),
                d.CloudServiceProvider);
  }
  out.options.host = d.DbHostName;
  out.options.database = d.DbName;
  if (!d.DbPort.empty()) {
    auto port = strconv::ParseUint(d.DbPort, 10, 16);
    if (!port || *port == 0) return Fail("sqlserver: invalid port {}", d.DbPort);
    out.options.port = static_cast<unsigned>(*port);
  }
  return out;
}

Result<std::shared_ptr<sqldb::SqlDB>> MSSQLDbConnectionFromTarget(const types::DbTargetDetails& d) {
  MORVELIN_TRY(driver, getMssqlConnectionOptionsAndDriverName(d));
  if (driver.driver == "azuresql") {
    auto token = platform::azure::SqlDatabaseToken(d.MssqlAzureTenantID, d.MssqlAzureClientID,
                                                   d.MssqlAzureClientSecret);
    if (!token) return Fail(Wrapf(token.error(), "sqlserver: could not establish a connection: {}"));
    // The service principal logs in with that token in the login's
    // federated-authentication feature, which the TDS library in use
    // cannot send.
    return Fail("sqlserver: the Azure service principal login is not supported by the SQL Server driver in use");
  }
  auto pool = sqldb::OpenMssql(std::move(driver.options));
  if (auto pinged = pool->Ping(); !pinged) {
    pool->Close();
    return Fail(Wrapf(pinged.error(), "sqlserver: could not establish a connection: {}"));
  }
  return pool;
}

}  // namespace morvelin::targets
