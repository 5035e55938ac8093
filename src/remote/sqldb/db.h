// SQL database handles for database targets and the AI query engine: a
// connection pool proven at creation, pool settings and the isolation level
// from the database configuration, and a connectivity checker that runs
// until the handle is closed.
//
//   auto pool = OpenMySQL(opts);                 // the MySQL target code
//   MORVELIN_TRY(db, getDBHandle(config, pool));
//   db->ConnUp();  db->GetSqlDBHandle()->Query("SELECT 1");  db->Close();
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/duration.h"
#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/log/log.h"
#include "infra/types/target_details.h"
#include "remote/sqldb/driver.h"
#include "remote/sqldb/mysql/mysql_tls.h"

namespace morvelin::sqldb {

// The database configuration a handle is made from.
class DbConfig {
 public:
  virtual ~DbConfig() = default;
  virtual std::string GetDBServerCertificates() const = 0;
  virtual std::string GetDBServerName() const = 0;
  virtual std::string GetDbHost() const = 0;
  virtual std::string GetDbIsolationLevel() const = 0;
  virtual std::string GetDbMaxIdleConnections() const = 0;
  virtual std::string GetDbMaxOpenConnections() const = 0;
  virtual std::string GetDbName() const = 0;
  virtual std::string GetDbPassword() const = 0;
  virtual std::string GetDbPort() const = 0;
  virtual std::string GetDbUserName() const = 0;
  virtual std::string GetSSLConnectionCertificate() const = 0;
  virtual bool GetSSLConnectionMode() const = 0;
  virtual bool IsReadonly() const = 0;
};

// A database target record as a configuration: 150 open and 50 idle
// connections, isolation level 4 (repeatable read), never read-only.
class DbTargetConfig final : public DbConfig {
 public:
  explicit DbTargetConfig(types::DbTargetDetails details) : d_(std::move(details)) {}
  std::string GetDBServerCertificates() const override { return d_.DBServerCertificates; }
  std::string GetDBServerName() const override { return d_.DBServerName; }
  std::string GetDbHost() const override { return d_.DbHostName; }
  std::string GetDbIsolationLevel() const override { return "4"; }
  std::string GetDbMaxIdleConnections() const override { return "50"; }
  std::string GetDbMaxOpenConnections() const override { return "150"; }
  std::string GetDbName() const override { return d_.DbName; }
  std::string GetDbPassword() const override { return d_.DbPwd; }
  std::string GetDbPort() const override { return d_.DbPort; }
  std::string GetDbUserName() const override { return d_.DbUserName; }
  std::string GetSSLConnectionCertificate() const override { return d_.SSLConnectionCertificate; }
  bool GetSSLConnectionMode() const override { return d_.SSLConnectionMode; }
  bool IsReadonly() const override { return false; }

 private:
  types::DbTargetDetails d_;
};

// Isolation levels: 0 default, 1 read uncommitted, 2 read committed, 3 write
// committed, 4 repeatable read, 5 snapshot, 6 serializable, 7 linearizable.
using IsolationLevel = int;

// The caller's context as a driver sees it: its deadline, and whether it
// was cancelled.
StatementContext StatementContextOf(const http_ex::CancelContext& ctx);

// Code that runs statements on a pool. A context ends the wait for a free
// connection ("context canceled", "context deadline exceeded"); a statement
// already sent by Exec or Query runs to its end (QueryRowsContext's does not).
class QueryerExecer {
 public:
  virtual ~QueryerExecer() = default;
  virtual Result<int64_t> ExecContext(const http_ex::CancelContext& ctx, const std::string& sql) = 0;
  virtual Result<Rows> QueryContext(const http_ex::CancelContext& ctx, const std::string& sql) = 0;
  // Rows affected.
  Result<int64_t> Exec(const std::string& sql) { return ExecContext(http_ex::CancelContext::Background(), sql); }
  Result<Rows> Query(const std::string& sql) { return QueryContext(http_ex::CancelContext::Background(), sql); }
  // The first row; "sql: no rows in result set" when there is none.
  Result<std::vector<std::optional<std::string>>> QueryRowContext(const http_ex::CancelContext& ctx,
                                                                  const std::string& sql);
  Result<std::vector<std::optional<std::string>>> QueryRow(const std::string& sql) {
    return QueryRowContext(http_ex::CancelContext::Background(), sql);
  }
};

// Opens a new driver connection, or fails with the driver's reason.
using Connector = std::function<Result<std::unique_ptr<Conn>>()>;
// The same under the context of the caller that waits for it.
using ContextConnector = std::function<Result<std::unique_ptr<Conn>>(const StatementContext&)>;

// A pool of driver connections, safe for concurrent use: at most MaxOpen
// connections at once (0: no limit), at most MaxIdle kept between uses,
// none reused after ConnMaxLifetime.
class SqlDB final : public QueryerExecer {
 public:
  explicit SqlDB(Connector connect)
      : connect_([connect = std::move(connect)](const StatementContext&) { return connect(); }) {}
  explicit SqlDB(ContextConnector connect) : connect_(std::move(connect)) {}
  ~SqlDB() override { Close(); }
  SqlDB(const SqlDB&) = delete;
  SqlDB& operator=(const SqlDB&) = delete;

  // A new connection opens under ctx, and the ping runs under it
  // (Conn::PingWithin): with no deadline, the driver's connect time-out
  // bounds both. Once ctx has ended, a failure of either is reported as
  // ctx's ("context deadline exceeded", "context canceled").
  Result<void> Ping() { return PingContext(http_ex::CancelContext::Background()); }
  Result<void> PingContext(const http_ex::CancelContext& ctx);
  Result<int64_t> ExecContext(const http_ex::CancelContext& ctx, const std::string& sql) override;
  Result<Rows> QueryContext(const http_ex::CancelContext& ctx, const std::string& sql) override;
  // A query whose rows are read one by one (Conn::QueryRows), each value
  // with its kind; the driver ends the statement when ctx is done. Its
  // connection is held until the rows are destroyed, which must come
  // before the pool's end, and is dropped then if a step failed, the rows
  // were not read to their end (the driver ends the statement) or the
  // driver calls it out of step.
  Result<std::unique_ptr<RowReader>> QueryRowsContext(const http_ex::CancelContext& ctx, const std::string& sql);

  void SetMaxOpenConns(int n);
  void SetMaxIdleConns(int n);
  void SetConnMaxLifetime(Duration d);
  int MaxOpenConns() const;
  int MaxIdleConns() const;
  Duration ConnMaxLifetime() const;
  int OpenConnections() const;  // in use plus idle

  // Closes the idle connections; later use fails with "sql: database is
  // closed". Idempotent.
  void Close();

 private:
  struct Pooled {
    std::unique_ptr<Conn> conn;
    std::chrono::steady_clock::time_point created;
  };
  class PooledRows;
  Result<Pooled> acquire(const http_ex::CancelContext& ctx);
  void release(Pooled p, bool broken);
  template <class F>
  auto withConn(const http_ex::CancelContext& ctx, F&& f) -> decltype(f(std::declval<Conn&>()));

  ContextConnector connect_;
  mutable std::mutex mu_;
  std::condition_variable freed_;
  std::deque<Pooled> idle_;
  int open_ = 0;
  int maxOpen_ = 0;
  int maxIdle_ = 2;
  Duration maxLifetime_;
  bool closed_ = false;
};

class DB {
 public:
  ~DB();
  std::shared_ptr<SqlDB> GetSqlDBHandle() const { return pool_; }
  bool ConnUp() const { return connUp_->load(); }
  IsolationLevel isolationLvl() const { return isolationLvl_; }
  // Stops the checker (ending a ping it has under way), then closes the
  // pool. Idempotent.
  void Close();

 private:
  friend Result<std::shared_ptr<DB>> getDBHandle(const DbConfig& config, std::shared_ptr<SqlDB> pool,
                                                 const http_ex::CancelContext& ctx);
  std::shared_ptr<SqlDB> pool_;
  std::shared_ptr<std::atomic<bool>> connUp_;  // shared with the checker
  IsolationLevel isolationLvl_ = 0;
  std::function<void()> onClose;
  DB(std::shared_ptr<SqlDB> pool, IsolationLevel level);
};

// Proves the pool (its first connection made and pinged under `ctx`, which
// ends them; with no deadline the driver's connect time-out bounds them),
// applies the configuration and starts the checker, whose pings are bounded
// by the connect time-out. Every failure closes the pool.
Result<std::shared_ptr<DB>> getDBHandle(const DbConfig& config, std::shared_ptr<SqlDB> pool,
                                        const http_ex::CancelContext& ctx = http_ex::CancelContext::Background());

// A pool of MySQL connections (libmariadb, loaded on first use); nothing is
// connected until the first use.
std::shared_ptr<SqlDB> OpenMySQL(MySqlOptions opts);
// The same over TLS: each new connection first checks the server's
// certificate (VerifyMySqlServerCertificate), then connects accepting that
// certificate alone, with the client certificate when one is given.
struct MySqlTls {
  MySqlServerCheck server;
  std::string clientCertPem, clientKeyPem;  // unencrypted PEM key
};
std::shared_ptr<SqlDB> OpenMySQL(MySqlOptions opts, std::optional<MySqlTls> tls);

// A pool of SQL Server connections (FreeTDS, loaded on first use); nothing
// is connected until the first use.
std::shared_ptr<SqlDB> OpenMssql(MssqlOptions opts);

// The MySQL driver's own log lines go to this logger's error level (the
// process logger until this is called).
void SetSqlLogger(std::shared_ptr<log::LoggerI> logger);

// Test seam: the checker's period (5 s).
void SetCheckerIntervalForTests(Duration d);

}  // namespace morvelin::sqldb
