// What a database driver gives the connection pool: connections that can
// ping, run a statement and run a query. The MySQL driver lives in the
// module libmorvelin_mysql.so (libmariadb), opened on first use, so this
// interface passes standard-library types only; the HANA connector is our
// own code.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvelin::sqldb {

struct Rows {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> values;  // nullopt: SQL NULL
};

// A query's rows as they are read: the column names, then one row at a
// time, each taken in by Scan. Each returns false with the driver's reason
// in *err; Next returns false with *err empty at the end of the rows.
class RowReader {
 public:
  virtual ~RowReader() = default;
  virtual bool Columns(std::vector<std::string>* names, std::string* err) = 0;
  virtual bool Next(std::string* err) = 0;
  // The values of the row Next moved to (nullopt: SQL NULL).
  virtual bool Scan(std::vector<std::optional<std::string>>* row, std::string* err) = 0;
};

// The rows of a result already read whole.
class BufferedRows final : public RowReader {
 public:
  explicit BufferedRows(Rows rows) : rows_(std::move(rows)) {}
  bool Columns(std::vector<std::string>* names, std::string*) override {
    *names = rows_.columns;
    return true;
  }
  bool Next(std::string*) override { return ++at_ <= rows_.values.size(); }
  bool Scan(std::vector<std::optional<std::string>>* row, std::string* err) override {
    if (at_ == 0 || at_ > rows_.values.size()) {
      *err = "no row to scan";
      return false;
    }
    *row = std::move(rows_.values[at_ - 1]);
    return true;
  }

 private:
  Rows rows_;
  size_t at_ = 0;
};

class Conn {
 public:
  virtual ~Conn() = default;
  // Each returns false with the driver's reason in *err.
  virtual bool Ping(std::string* err) = 0;
  virtual bool Exec(const std::string& sql, int64_t* affected, std::string* err) = 0;
  virtual bool Query(const std::string& sql, Rows* rows, std::string* err) = 0;
  // Runs a query whose rows are then read one by one; null with *err set
  // when it fails. The rows end before the connection is used again or
  // destroyed. A driver that reads a result whole gives it as it is.
  virtual std::unique_ptr<RowReader> QueryRows(const std::string& sql, std::string* err) {
    Rows rows;
    if (!Query(sql, &rows, err)) return nullptr;
    return std::make_unique<BufferedRows>(std::move(rows));
  }
};

// How the MySQL module connects.
struct MySqlOptions {
  std::string host;
  unsigned port = 3306;
  std::string user;
  std::string password;
  std::string database;
  unsigned connectTimeoutSeconds = 10;
};

// How the SQL Server module connects: each value is its own field of the
// login, never part of a connection string.
struct MssqlOptions {
  std::string host;
  unsigned port = 1433;
  std::string user;
  std::string password;
  std::string database;
  unsigned connectTimeoutSeconds = 10;
};

// TLS of a MySQL connection. The server's certificate is checked by the
// caller before the connection (see mysql_tls.h); the driver then insists on
// exactly that certificate.
struct MySqlTlsOptions {
  // SHA-1 of the DER certificate the server must present, lower-case hex.
  std::string peerFingerprint;
  // A PEM client certificate and its unencrypted PEM key, or neither.
  std::string clientCertPem;
  std::string clientKeyPem;
};

// The module's driver-level log lines (a connection dropped, a reconnect)
// go to this sink.
using DriverLogFn = void (*)(const char* line);

}  // namespace morvelin::sqldb

// The module's exported symbols: a new connection, or null with *err set.
extern "C" morvelin::sqldb::Conn* morvelin_mysql_connect_v1(const morvelin::sqldb::MySqlOptions* opts,
                                                            morvelin::sqldb::DriverLogFn log, std::string* err);
// The same over TLS when `tls` is set.
extern "C" morvelin::sqldb::Conn* morvelin_mysql_connect_v2(const morvelin::sqldb::MySqlOptions* opts,
                                                            const morvelin::sqldb::MySqlTlsOptions* tls,
                                                            morvelin::sqldb::DriverLogFn log, std::string* err);
// A new SQL Server connection, or null with *err set.
extern "C" morvelin::sqldb::Conn* morvelin_mssql_connect_v1(const morvelin::sqldb::MssqlOptions* opts, std::string* err);
