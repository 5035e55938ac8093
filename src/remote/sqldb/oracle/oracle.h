// Our own thin Oracle client: it connects over TCP or TLS, negotiates the
// protocol and data types, logs in with the password verifier exchange (the
// SHA-1 and the PBKDF2 verifiers), pings and runs statements without bind
// values: queries (the column types of oracle_rows.h, CLOB and BLOB read
// through their locators), read whole or row by row, and statements with a
// row count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/error.h"
#include "remote/sqldb/db.h"
#include "remote/sqldb/driver.h"
#include "remote/sqldb/read_limits.h"

namespace morvelin::sqldb {

// What a query reads at most (read_limits.h).
using OracleReadLimits = ReadLimits;

struct OracleOptions {
  std::string host;
  std::string port = "1521";
  std::string service;
  std::string user;
  std::string password;
  bool tls = false;
  // A folder holding the wallet file "ewallet.p12" (PKCS#12 without a
  // password): its certificates are the only ones trusted for TLS, with
  // walletClientAuth its key and certificate are the client's, and with an
  // empty password the password its secret store keeps for the user and
  // this host, port and service, if any, is the login's.
  std::string walletDir;
  bool walletClientAuth = false;
  int timeoutSeconds = 10;  // on the connect and on every read and write
  OracleReadLimits limits;
};

// One logged-in session; fails with the server's error ("ORA-01017: ...")
// or the transport's.
Result<std::unique_ptr<Conn>> ConnectOracle(const OracleOptions& opts);

// A pool of such sessions; nothing is connected until the first use.
std::shared_ptr<SqlDB> OpenOracle(OracleOptions opts);

}  // namespace morvelin::sqldb
