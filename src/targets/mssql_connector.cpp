#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/types/text_ops.h"
#include "platform/azure.h"
#include "remote/sqldb/mssql/tds_client.h"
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

Result<std::shared_ptr<sqldb::SqlDB>> MSSQLDbConnectionFromTarget(const types::DbTargetDetails& d,
                                                                  const sqldb::ReadLimits& limits,
                                                                  const http_ex::CancelContext& ctx) {
  MORVELIN_TRY(driver, getMssqlConnectionOptionsAndDriverName(d));
  if (driver.driver == "azuresql") {
    // The service principal signs in with an access token, which the
    // FreeTDS driver cannot carry: our own client does that login. The
    // server's certificate is checked against the target's CA when it
    // names one, else against the system's roots.
    sqldb::MssqlTokenOptions opts;
    opts.host = driver.options.host;
    opts.port = driver.options.port;
    opts.database = driver.options.database;
    opts.timeoutSeconds = driver.options.connectTimeoutSeconds;
    opts.limits = limits;
    if (!d.SSLConnectionCertificate.empty()) {
      auto pem = urlx::Base64StdDecode(d.SSLConnectionCertificate);
      if (!pem) return Fail(Wrapf(pem.error(), "sqlserver: failed to decode the server's CA certificate: {}"));
      opts.caPem = std::move(*pem);
    }
    auto pool = sqldb::OpenMssqlWithToken(
        std::move(opts),
        [tenant = d.MssqlAzureTenantID, client = d.MssqlAzureClientID, secret = d.MssqlAzureClientSecret] {
          return platform::azure::SqlDatabaseToken(tenant, client, secret);
        });
    if (auto pinged = pool->PingContext(ctx); !pinged) {
      pool->Close();
      return Fail(Wrapf(pinged.error(), "sqlserver: could not establish a connection: {}"));
    }
    return pool;
  }
  auto pool = sqldb::OpenMssql(std::move(driver.options));
  if (auto pinged = pool->PingContext(ctx); !pinged) {
    pool->Close();
    return Fail(Wrapf(pinged.error(), "sqlserver: could not establish a connection: {}"));
  }
  return pool;
}

}  // namespace morvelin::targets
