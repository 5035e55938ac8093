// What a database driver gives the connection pool: connections that can
// ping, run a statement and run a query. The MySQL driver lives in the
// module libmorvelin_mysql.so (libmariadb), opened on first use, so this
// interface passes standard-library types only; the HANA connector is our
// own code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvelin::sqldb {

struct Rows {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> values;  // nullopt: SQL NULL
};

class Conn {
 public:
  virtual ~Conn() = default;
  // Each returns false with the driver's reason in *err.
  virtual bool Ping(std::string* err) = 0;
  virtual bool Exec(const std::string& sql, int64_t* affected, std::string* err) = 0;
  virtual bool Query(const std::string& sql, Rows* rows, std::string* err) = 0;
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
