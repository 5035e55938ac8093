// The server-certificate check of MySQL connections over TLS. The driver has
// no hook for "chain verified, host name not checked" nor for a server name
// apart from the address, so the check runs here: a first connection asks
// the server for TLS (the protocol's SSL request), verifies the
// certificates of that handshake with our own rules and hangs up; the real
// connection then accepts exactly the certificate checked (its SHA-1
// fingerprint), so a server that changes certificates in between is refused.
#pragma once

#include <string>

#include "core/duration.h"
#include "core/error.h"

namespace morvelin::sqldb {

struct MySqlServerCheck {
  // PEM roots; empty: the system's.
  std::string rootsPem;
  // The name the certificate must carry (the host when empty); not checked
  // at all with skipNameCheck.
  std::string serverName;
  bool skipNameCheck = false;
};

// The fingerprint of the verified certificate. Errors: "mysql: server does
// not support TLS", "mysql: server certificate is missing", "mysql: failed to
// load system cert pool: %w", "mysql: system cert pool is empty", "mysql:
// server certificate verification failed: %w" (chain, skipped name) and
// "x509: certificate is not valid for <name>" (name).
Result<std::string> VerifyMySqlServerCertificate(const std::string& host, const std::string& port,
                                                 const MySqlServerCheck& check, Duration timeout);

}  // namespace morvelin::sqldb
