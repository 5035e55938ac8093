// The MySQL connection of a database target, with its TLS rules: the
// target's server certificates as the only roots (TLS then also when the TLS
// mode is off), else the system's roots; a server name apart from the
// address; a check that skips only the host name; client certificates with
// plain or encrypted keys.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "infra/types/target_details.h"
#include "remote/sqldb/db.h"
#include "remote/sqldb/read_limits.h"

namespace morvelin::targets {

struct MySqlConfig {
  // "[host]:port", as the connection is described.
  std::string address;
  sqldb::MySqlOptions options;
  std::optional<sqldb::MySqlTls> tls;
};

// None: a plain connection.
Result<std::optional<sqldb::MySqlTls>> mysqlTLSConfigFromTarget(const types::DbTargetDetails& d);
Result<MySqlConfig> mysqlConfigFromTarget(const types::DbTargetDetails& d);
// A tested handle (getDBHandle, its login and first ping under `ctx`); the
// caller closes it. With limits.maxBytes set, a row longer than
// sqldb::RowWireBound(limits) fails its query as it comes
// (RowReader::RowPastLimit), never read in whole, and so does a result
// whose values, within limits.maxRows rows, take more than limits.maxBytes.
Result<std::shared_ptr<sqldb::DB>> MySqlDbConnectionFromTarget(
    const types::DbTargetDetails& d, const sqldb::ReadLimits& limits = {},
    const http_ex::CancelContext& ctx = http_ex::CancelContext::Background());

}  // namespace morvelin::targets
