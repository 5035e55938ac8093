// Oracle connections of database targets over our own thin client: the
// login URL from the record, the wallet files written for the length of the
// login only, and the ping.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "infra/types/target_details.h"
#include "remote/sqldb/db.h"
#include "remote/sqldb/oracle/oracle.h"

namespace morvelin::oracle {

// Opens an Oracle pool and pings it; the caller closes the pool. With a
// wallet, "ewallet.p12" and "cwallet.sso" (mode 0600) are written into a new
// private folder in the temporary folder and removed, with the folder, on
// every way out.
Result<std::shared_ptr<sqldb::SqlDB>> CreateConnection(const std::string& host, const std::string& port,
                                                       const std::string& serviceName,
                                                       const std::string& user, bool tls,
                                                       const std::string& password,
                                                       const types::WalletDetails* wallet,
                                                       const sqldb::OracleReadLimits& limits = {},
                                                       const http_ex::CancelContext& ctx =
                                                           http_ex::CancelContext::Background());

// Test seam: how the wallet files are written (default: atomically, 0600).
using WalletWriter = std::function<Result<void>(const std::string& path, std::string_view data)>;
void SetWalletWriterForTests(WalletWriter w);

}  // namespace morvelin::oracle

namespace morvelin::targets {

// CreateConnection with the record's fields; failures read "unable to
// connect to Oracle DB: ...".
// `limits` bound what a query on the pool reads (the engine's query tool);
// the login and its ping run under `ctx`.
Result<std::shared_ptr<sqldb::SqlDB>> OracleDBConnection(
    const types::DbTargetDetails& d, const sqldb::OracleReadLimits& limits = {},
    const http_ex::CancelContext& ctx = http_ex::CancelContext::Background());

}  // namespace morvelin::targets
