// Our own SAP HANA connector: the part of the HANA SQL command network
// protocol that opens a connection (plain TCP, or TLS trusting exactly the
// configured certificates), authenticates a user with SCRAM-SHA256, runs
// statements directly (no prepared statements or bind values), fetches a
// result set's rows as they are read, reads LOBs through their locators and
// disconnects. It serves the same pool and handle as MySQL.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "remote/sqldb/db.h"
#include "remote/sqldb/read_limits.h"
#include "remote/sqldb/wire_stream.h"

namespace morvelin::sqldb {

namespace hana {
class ByteStream;
}  // namespace hana

// "hdb://user:password@host:port" with user and password percent-encoded,
// so that "@", ":" or "/" in them cannot change the host dialled.
std::string HanaConnectionString(std::string_view user, std::string_view password, std::string_view host,
                                 std::string_view port);

using HanaTLS = WireTLS;

class HanaConnector {
 public:
  // Parses a connection string of HanaConnectionString's form.
  static Result<HanaConnector> New(std::string_view dsn);
  void SetTLS(HanaTLS tls) { tls_ = std::move(tls); }
  // What a query on its connections reads at most (read_limits.h).
  void SetLimits(ReadLimits limits) { limits_ = limits; }
  // A new authenticated connection, its dial and login bounded by the
  // time-out cut to what is left of `ctx`.
  Result<std::unique_ptr<Conn>> Connect(const StatementContext& ctx = StatementContext::Background()) const;
  // The same over a stream already open to the server (what Connect does
  // once it has dialled): the initialisation, the login, then the session.
  Result<std::unique_ptr<Conn>> Open(std::unique_ptr<hana::ByteStream> stream) const;

 private:
  std::string host_, port_, user_, password_;
  std::optional<HanaTLS> tls_;
  ReadLimits limits_;
};

// A HANA handle from the configuration: the SSL connection certificate,
// when set, is the base64 of the PEM certificates to trust, and the
// configured host is the name they must carry. `limits` bound what a
// query on it reads (the engine's query tool); its first connection and
// ping run under `ctx`.
Result<std::shared_ptr<DB>> GetHanaDBHandleWithServerCertificate(
    const DbConfig& config, const ReadLimits& limits = {},
    const http_ex::CancelContext& ctx = http_ex::CancelContext::Background());

}  // namespace morvelin::sqldb
