// Our own SQL Server client for the login with an access token (an Azure
// service principal's): TLS inside the pre-login exchange, the certificate
// checked against the system's roots (or the target's CA) and the server's
// name, LOGIN7 with the federated-authentication feature, one routing
// change followed. Plain logins go through the FreeTDS driver.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "remote/sqldb/db.h"
#include "remote/sqldb/driver.h"
#include "remote/sqldb/read_limits.h"

namespace morvelin::sqldb {

struct MssqlTokenOptions {
  std::string host;
  unsigned port = 1433;
  std::string database;
  std::string caPem;  // PEM certificates trusted instead of the system's roots
  unsigned timeoutSeconds = 10;  // the connect, and every read and write
  // What a query reads at most (read_limits.h): a value is read only a
  // packet past the byte limit, and a whole read ends a row past a limit.
  ReadLimits limits;
};

// A new signed-in connection with this access token.
Result<std::unique_ptr<Conn>> ConnectMssqlWithToken(const MssqlTokenOptions& opts, const std::string& token);

// A pool whose connections sign in with a token from `token` (asked for
// each new connection); nothing is connected until the first use.
using TokenSource = std::function<Result<std::string>()>;
std::shared_ptr<SqlDB> OpenMssqlWithToken(MssqlTokenOptions opts, TokenSource token);

}  // namespace morvelin::sqldb
