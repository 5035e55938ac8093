// What a database driver gives the connection pool: connections that can
// ping, run a statement and run a query. The MySQL driver lives in the
// module libmorvelin_mysql.so (libmariadb), opened on first use, so this
// interface passes standard-library types only; the HANA connector is our
// own code.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvelin::sqldb {

struct Rows {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> values;  // nullopt: SQL NULL
};

// What a column value is, as the wire's column type says.
enum class ValueKind : uint8_t { Null, Text, Bytes, Integer, Decimal, Float, Bool, Time };

// One column value as the driver read it, in `text`:
//   Text     the text;                     Bytes  the bytes as they came;
//   Integer  exact decimal digits ("-12", "18446744073709551615");
//   Decimal  exact digits, as the wire gives them ("-12.5", "12.3400");
//   Float    its shortest round-trip digits, or "NaN", "Infinity", "-Infinity";
//   Bool     "true" or "false";
//   Time     RFC 3339 ("2024-02-29T13:45:30.123Z"), with the fraction digits
//            of the type's precision (SQL Server and PostgreSQL send no
//            trailing zeros of a fraction); a time of day on 0001-01-01;
//   Null     empty.
// No value goes through a double on its way: the engine writes Integer,
// Decimal and finite Float digits into JSON as they stand.
struct Value {
  ValueKind kind = ValueKind::Null;
  std::string text;

  static Value Null() { return {}; }
  static Value Of(ValueKind kind, std::string text) { return {kind, std::move(text)}; }
  static Value OfText(std::string text) { return {ValueKind::Text, std::move(text)}; }
  static Value OfBool(bool b) { return {ValueKind::Bool, b ? "true" : "false"}; }
  bool IsNull() const { return kind == ValueKind::Null; }
  bool operator==(const Value&) const = default;
};
using ValueRow = std::vector<Value>;

// What a statement runs under, as the caller's context reaches a driver
// (standard types only: the MySQL and SQL Server drivers are modules). A
// driver that waits on the server checks Done() at least every few tens of
// milliseconds; once it is true the driver ends the statement its own way
// (an attention, a break, a dropped connection), fails with Reason(), and
// answers false to Usable() from then on.
struct StatementContext {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  // True once the caller has given up; null: never.
  std::function<bool()> cancelled;

  static StatementContext Background() { return {}; }
  bool Done() const { return (deadline && Clock::now() >= *deadline) || (cancelled && cancelled()); }
  // A driver's time-out of `seconds` (0: none) cut to what is left before
  // the deadline, in whole seconds rounded up and at least 1: a connect or
  // a login bounded by it ends by the deadline or by the time-out,
  // whichever comes first.
  int64_t SecondsWithin(int64_t seconds) const {
    if (!deadline) return seconds;
    const int64_t left = std::chrono::ceil<std::chrono::seconds>(*deadline - Clock::now()).count();
    return std::clamp<int64_t>(left, 1, seconds > 0 ? seconds : std::max<int64_t>(left, 1));
  }
  // "context deadline exceeded" past the deadline, else "context canceled".
  std::string Reason() const {
    if (cancelled && cancelled()) return "context canceled";
    return deadline && Clock::now() >= *deadline ? "context deadline exceeded" : "context canceled";
  }
};

// A query's rows as they are read: the column names, then one row at a
// time, each taken in by Scan. Each returns false with the driver's reason
// in *err; Next returns false with *err empty at the end of the rows.
class RowReader {
 public:
  virtual ~RowReader() = default;
  virtual bool Columns(std::vector<std::string>* names, std::string* err) = 0;
  virtual bool Next(std::string* err) = 0;
  // The values of the row Next moved to, each with its kind.
  virtual bool Scan(ValueRow* row, std::string* err) = 0;
  // True once Next failed on a row longer than the connection takes in
  // (MySqlOptions::maxRowBytes), or on a result whose values take more than
  // the caller takes (MySqlOptions::maxResultBytes).
  virtual bool RowPastLimit() const { return false; }
};

// The rows of a result already read whole, every value as text.
class BufferedRows final : public RowReader {
 public:
  explicit BufferedRows(Rows rows) : rows_(std::move(rows)) {}
  bool Columns(std::vector<std::string>* names, std::string*) override {
    *names = rows_.columns;
    return true;
  }
  bool Next(std::string*) override { return ++at_ <= rows_.values.size(); }
  bool Scan(ValueRow* row, std::string* err) override {
    if (at_ == 0 || at_ > rows_.values.size()) {
      *err = "no row to scan";
      return false;
    }
    row->clear();
    for (auto& v : rows_.values[at_ - 1]) row->push_back(v ? Value::OfText(std::move(*v)) : Value::Null());
    return true;
  }

 private:
  Rows rows_;
  size_t at_ = 0;
};

// A result read whole with its kinds.
struct ValueRows {
  std::vector<std::string> columns;
  std::vector<ValueRow> values;
};
class BufferedValueRows final : public RowReader {
 public:
  explicit BufferedValueRows(ValueRows rows) : rows_(std::move(rows)) {}
  bool Columns(std::vector<std::string>* names, std::string*) override {
    *names = rows_.columns;
    return true;
  }
  bool Next(std::string*) override { return ++at_ <= rows_.values.size(); }
  bool Scan(ValueRow* row, std::string* err) override {
    if (at_ == 0 || at_ > rows_.values.size()) {
      *err = "no row to scan";
      return false;
    }
    *row = std::move(rows_.values[at_ - 1]);
    return true;
  }

 private:
  ValueRows rows_;
  size_t at_ = 0;
};

class Conn {
 public:
  virtual ~Conn() = default;
  // Each returns false with the driver's reason in *err.
  virtual bool Ping(std::string* err) = 0;
  // A ping that ends when `ctx` does (or, given a context that never
  // ends, by the driver's connect time-out), the session then given up; a
  // driver that cannot bound it pings as Ping does.
  virtual bool PingWithin(const StatementContext& ctx, std::string* err) {
    (void)ctx;
    return Ping(err);
  }
  virtual bool Exec(const std::string& sql, int64_t* affected, std::string* err) = 0;
  virtual bool Query(const std::string& sql, Rows* rows, std::string* err) = 0;
  // Runs a query under `ctx` whose rows are then read one by one, each
  // value with its kind; null with *err set when it fails. The rows end
  // before the connection is used again or destroyed, and `ctx` outlives
  // them: a driver that reads as rows are taken ends the statement when
  // ctx is done; rows destroyed before their end end the statement, and
  // the connection is not pooled again. A driver that reads a result whole
  // gives it as text.
  virtual std::unique_ptr<RowReader> QueryRows(const StatementContext& ctx, const std::string& sql,
                                               std::string* err) {
    (void)ctx;
    Rows rows;
    if (!Query(sql, &rows, err)) return nullptr;
    return std::make_unique<BufferedRows>(std::move(rows));
  }
  // False once the session may be out of step with the server (a statement
  // ended by its context, a lost reply): the pool then drops it.
  virtual bool Usable() const { return true; }
};

// How the MySQL module connects.
struct MySqlOptions {
  std::string host;
  unsigned port = 3306;
  std::string user;
  std::string password;
  std::string database;
  unsigned connectTimeoutSeconds = 10;
  // The longest row the library takes in (0: its own bound); a longer one
  // fails its query, and the reader's RowPastLimit() says so.
  uint64_t maxRowBytes = 0;
  // What the caller takes of a result at most (0: no bound): its rows, and
  // the bytes of their JSON (ReadLimits). A result whose TIMESTAMP values
  // the server converts is held up to them on its own session; one whose
  // values alone, within those rows, take more than the bytes fails as a
  // row past maxRowBytes does.
  uint64_t maxRows = 0;
  uint64_t maxResultBytes = 0;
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
// caller before the connection (see mysql/mysql_tls.h); the driver then insists on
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

// The module's exported symbol: a new connection (over TLS when `tls` is
// set), or null with *err set. What runs after the login (the character
// set, the session's zone) ends when `ctx` does, or, when it has no
// deadline, within the connect time-out. Its number changes with what it
// is passed (MySqlOptions, MySqlTlsOptions, the arguments), so that a
// module of another build is never handed options of another layout.
extern "C" morvelin::sqldb::Conn* morvelin_mysql_connect_v4(const morvelin::sqldb::MySqlOptions* opts,
                                                            const morvelin::sqldb::MySqlTlsOptions* tls,
                                                            const morvelin::sqldb::StatementContext* ctx,
                                                            morvelin::sqldb::DriverLogFn log, std::string* err);
// A new SQL Server connection, or null with *err set.
extern "C" morvelin::sqldb::Conn* morvelin_mssql_connect_v1(const morvelin::sqldb::MssqlOptions* opts, std::string* err);
