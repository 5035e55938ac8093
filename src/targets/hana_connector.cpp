/*
 * Opens a HANA handle for a target and returns it only after a ping succeeds; the error prefix
 * tells a handle that was not obtained from a failed ping.
 */
#include "remote/sqldb/hana/hana.h"
#include "targets/db_connections.h"

namespace morvelin::targets {

Result<std::shared_ptr<sqldb::DB>> HanaDbConnectionFromTarget(const types::DbTargetDetails& d,
                                                               const sqldb::ReadLimits& limits,
                                                               const http_ex::CancelContext& ctx) {
  auto db = sqldb::GetHanaDBHandleWithServerCertificate(sqldb::DbTargetConfig(d), limits, ctx);
  if (!db) return Fail(Wrapf(db.error(), "hanadb: could not get a connection: {}"));
  // The caller gets only the error, so the handle is closed here.
  if (auto pinged = (*db)->GetSqlDBHandle()->PingContext(ctx); !pinged) {
    (*db)->Close();
    return Fail(Wrapf(pinged.error(), "hanadb: could not establish a connection: {}"));
  }
  return *db;
}

}  // namespace morvelin::targets
