// Connections to the database engines of database targets that only a
// gateway reaches (SQL Server, HANA). Each builder returns a connection that
// has answered a ping, or an error with nothing left open; the caller closes
// what it gets.
#pragma once

#include <memory>

#include "core/error.h"
#include "infra/types/target_details.h"
#include "remote/sqldb/db.h"
#include "remote/sqldb/read_limits.h"

namespace morvelin::targets {

// The HANA handle of the record's configuration; close it with DB::Close.
// `limits` bound what a query on it reads (the engine's query tool).
// Its login and first ping run under `ctx`.
Result<std::shared_ptr<sqldb::DB>> HanaDbConnectionFromTarget(
    const types::DbTargetDetails& d, const sqldb::ReadLimits& limits = {},
    const http_ex::CancelContext& ctx = http_ex::CancelContext::Background());

// The SQL Server pool of the record, pinged; the caller closes it.
// `limits` bound what a query on the access-token login reads (the
// engine's query tool).
// Its login and ping run under `ctx`.
Result<std::shared_ptr<sqldb::SqlDB>> MSSQLDbConnectionFromTarget(
    const types::DbTargetDetails& d, const sqldb::ReadLimits& limits = {},
    const http_ex::CancelContext& ctx = http_ex::CancelContext::Background());

struct MssqlDriver {
  std::string driver;  // "sqlserver", or "azuresql" for the Azure service principal
  sqldb::MssqlOptions options;
};
// The driver and its login fields from the connection type: plain
// credentials (also for a parent target), or the Azure service principal
// for a cloud identity at Azure.
Result<MssqlDriver> getMssqlConnectionOptionsAndDriverName(const types::DbTargetDetails& d);

}  // namespace morvelin::targets
