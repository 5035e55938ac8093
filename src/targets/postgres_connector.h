// The PostgreSQL (and Redshift) connection of a database target. The
// driver reads certificates and keys from files only: the target's CA,
// client certificate and client key are written to owner-only temporary
// files, named in the connection string and removed by the clean-up that the
// builder hands back (at once when the builder fails).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/types/target_details.h"
#include "remote/sqldb/postgres/pq_driver.h"

namespace morvelin::targets {

using Cleanup = std::function<void()>;

// An opened, tested connection.
class PostgresPool {
 public:
  explicit PostgresPool(std::unique_ptr<sqldb::PqConn> conn) : conn_(std::move(conn)) {}
  sqldb::PqConn* Conn() const { return conn_.get(); }
  void Close() { conn_.reset(); }

 private:
  std::unique_ptr<sqldb::PqConn> conn_;
};

struct PostgresConnection {
  std::unique_ptr<PostgresPool> pool;
  Cleanup cleanup;
};

// "disable" without TLS; "verify-ca" when server-name validation is skipped
// ("true" or empty); "verify-full" otherwise.
std::string postgresSSLMode(const types::DbTargetDetails& d);
// postgres://user:password@host:port/db?<params in key order>.
std::string buildPostgresConnection(const types::DbTargetDetails& d, const std::string& host,
                                    const std::map<std::string, std::string>& params);
// One temporary file (mode 0600) named <prefix><random>.pem; its removal is
// appended to `cleanup`.
Result<std::string> buildTempFileFromBytes(const std::string& prefix, const std::string& bytes, Cleanup& cleanup);
// The connection and its first statement end by ctx's end or the connect
// time-out (15 s), whichever comes first; ended by ctx, the failure names
// ctx's reason.
Result<PostgresConnection> PostgresDbConnectionFromTarget(
    const types::DbTargetDetails& d, const http_ex::CancelContext& ctx = http_ex::CancelContext::Background());

}  // namespace morvelin::targets
