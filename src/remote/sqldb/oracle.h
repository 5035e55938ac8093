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

namespace morvelin::sqldb {

// A query read whole stops fetching once it holds more rows than maxRows,
// or more bytes of values than maxBytes (0: no limit); its result then ends
// one row past the limit, for the caller to refuse, and a result too large
// to keep is never read whole. A LOB is read only a little past maxBytes
// (with no limit, one longer than 256 MiB fails).
struct OracleReadLimits {
  size_t maxRows = 0;
  size_t maxBytes = 0;
};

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

// Tests only: the longest LOB read with no maxBytes (0: the usual 256 MiB),
// so that a test need not send that much to reach it.
void SetMaxLobBytesForTests(uint64_t bytes);

// A pool of such sessions; nothing is connected until the first use.
std::shared_ptr<SqlDB> OpenOracle(OracleOptions opts);

}  // namespace morvelin::sqldb
