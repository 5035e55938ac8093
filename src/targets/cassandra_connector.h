// Cassandra sessions of database targets over our own native protocol v4
// client (one contact point, no discovery of further hosts), and the one
// query the gateway's database tool runs through them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/types/target_details.h"
#include "remote/sqldb/wire_stream.h"
#include "targets/cassandra_wire.h"

namespace morvelin::targets {

struct CassandraSettings {
  std::string host;
  int port = 9042;
  std::string user, password;
  std::optional<sqldb::WireTLS> tls;
  int connectTimeoutSeconds = 10;
  int queryTimeoutSeconds = 11;
  int pageSize = 5000;
  uint16_t consistency = cql::kQuorum;
  std::string cqlVersion = "3.0.0";
};

class CassandraSession {
 public:
  // Connects, starts the protocol and logs in.
  static Result<std::unique_ptr<CassandraSession>> Connect(const CassandraSettings& s);
  ~CassandraSession() { Close(); }
  // One page of the statement's result from the paging state (none: the
  // first page). Fails with the server's message when it refuses.
  Result<cql::Result_> QueryPage(const http_ex::CancelContext& ctx, const std::string& statement,
                                 const std::optional<std::string>& pagingState);
  // Idempotent.
  void Close();
  bool Closed() const { return closed_; }

 private:
  explicit CassandraSession(CassandraSettings s) : settings_(std::move(s)) {}
  Result<cql::Frame> roundTrip(uint8_t opcode, std::string body);
  CassandraSettings settings_;
  sqldb::WireStream socket_;
  int16_t stream_ = 0;
  bool closed_ = false;
};

// The session of the record: the environment's DS_TARGET_TIMEOUT_IN_SECONDS
// (1 to 1800) as query and connect time-out, TLS trusting only the record's
// certificates for the name DbHostName. The caller closes it.
Result<std::unique_ptr<CassandraSession>> CassandraDbConnectionFromTarget(const types::DbTargetDetails& d);

// A row: column name to value (blobs and other raw bytes as text of the
// same bytes).
using CassandraRow = std::map<std::string, nlohmann::json>;

// Runs one statement; at most maxRows rows and maxBytes bytes of rows in
// JSON form, else an error and no rows. The session is closed on return.
Result<std::vector<CassandraRow>> CassandraExecuteQuery(const http_ex::CancelContext& ctx,
                                                        const types::DbTargetDetails& d, const std::string& statement,
                                                        int maxRows, int64_t maxBytes);

// A column value as a JSON value; null for a missing value.
nlohmann::json CassandraValue(const cql::Type& t, const std::optional<std::string>& bytes);

}  // namespace morvelin::targets
