#include "remote/sqldb/db.h"

#include <stop_token>
#include <thread>

#include "core/strconv.h"
#include "infra/plugin/plugin.h"
#include "infra/routines/routines.h"
#include "remote/common/slice_wait.h"

extern "C" __attribute__((weak)) morvelin::sqldb::Conn* morvelin_mysql_connect_v4(
    const morvelin::sqldb::MySqlOptions* opts, const morvelin::sqldb::MySqlTlsOptions* tls,
    const morvelin::sqldb::StatementContext* ctx, morvelin::sqldb::DriverLogFn log, std::string* err);
extern "C" __attribute__((weak)) morvelin::sqldb::Conn* morvelin_mssql_connect_v1(
    const morvelin::sqldb::MssqlOptions* opts, std::string* err);

namespace morvelin::sqldb {
namespace {


struct LoggerSlot {
  std::mutex mu;
  std::shared_ptr<log::LoggerI> logger;
};

LoggerSlot& sqlLogger() {
  static LoggerSlot slot;
  return slot;
}

// The driver's log lines, at the error level of the installed logger.
void DriverLog(const char* line) {
  std::shared_ptr<log::LoggerI> logger;
  {
    std::lock_guard lock(sqlLogger().mu);
    logger = sqlLogger().logger;
  }
  if (!logger) logger = log::GetLogger();
  if (logger) logger->Error(line);
}

std::atomic<int64_t> g_checkerIntervalNs{Seconds(5).Nanoseconds()};

Result<int> ParseInt(const std::string& text) {
  MORVELIN_TRY(v, strconv::Atoi(text));
  return static_cast<int>(v);
}

}  // namespace

// ---- the pool ----

StatementContext StatementContextOf(const http_ex::CancelContext& ctx) {
  StatementContext s;
  s.deadline = ctx.Deadline();
  s.cancelled = [ctx] {
    if (!ctx.Done()) return false;
    auto err = ctx.Err();
    return err && Is(*err, http_ex::ErrCanceled());
  };
  return s;
}

Result<std::vector<std::optional<std::string>>> QueryerExecer::QueryRowContext(const http_ex::CancelContext& ctx,
                                                                               const std::string& sql) {
  MORVELIN_TRY(rows, QueryContext(ctx, sql));
  if (rows.values.empty()) return Fail("sql: no rows in result set");
  return std::move(rows.values.front());
}

Result<SqlDB::Pooled> SqlDB::acquire(const http_ex::CancelContext& ctx) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (closed_) return Fail("sql: database is closed");
    if (auto err = ctx.Err()) return Fail(*err);
    while (!idle_.empty()) {
      Pooled p = std::move(idle_.front());
      idle_.pop_front();
      if (maxLifetime_.Nanoseconds() > 0 &&
          std::chrono::steady_clock::now() - p.created > std::chrono::nanoseconds(maxLifetime_.Nanoseconds())) {
        --open_;
        continue;  // recycled: too old
      }
      return p;
    }
    if (maxOpen_ <= 0 || open_ < maxOpen_) break;
    // Woken by a released connection, or in time to see the context end.
    freed_.wait_until(lock, remote::SliceEnd(ctx.Deadline(), true));
  }
  ++open_;
  lock.unlock();
  auto conn = connect_(StatementContextOf(ctx));
  if (!conn) {
    std::lock_guard relock(mu_);
    --open_;
    freed_.notify_one();
    if (auto ended = ctx.Err()) return Fail(*ended);
    return Fail(conn.error());
  }
  return Pooled{std::move(*conn), std::chrono::steady_clock::now()};
}

void SqlDB::release(Pooled p, bool broken) {
  std::lock_guard lock(mu_);
  if (broken || closed_ || static_cast<int>(idle_.size()) >= maxIdle_) {
    --open_;
  } else {
    idle_.push_back(std::move(p));
  }
  freed_.notify_one();
}

template <class F>
auto SqlDB::withConn(const http_ex::CancelContext& ctx, F&& f) -> decltype(f(std::declval<Conn&>())) {
  auto p = acquire(ctx);
  if (!p) return Fail(p.error());
  auto result = f(*p->conn);
  const bool broken = !result.has_value() || !p->conn->Usable();
  release(std::move(*p), broken);
  return result;
}

Result<void> SqlDB::PingContext(const http_ex::CancelContext& ctx) {
  return withConn(ctx, [&ctx](Conn& c) -> Result<void> {
    std::string err;
    if (!c.PingWithin(StatementContextOf(ctx), &err)) {
      if (auto ended = ctx.Err()) return Fail(*ended);
      return Fail(Errorf(err));
    }
    return {};
  });
}

Result<int64_t> SqlDB::ExecContext(const http_ex::CancelContext& ctx, const std::string& sql) {
  return withConn(ctx, [&](Conn& c) -> Result<int64_t> {
    std::string err;
    int64_t affected = 0;
    if (!c.Exec(sql, &affected, &err)) return Fail(Errorf(err));
    return affected;
  });
}

Result<Rows> SqlDB::QueryContext(const http_ex::CancelContext& ctx, const std::string& sql) {
  return withConn(ctx, [&](Conn& c) -> Result<Rows> {
    std::string err;
    Rows rows;
    if (!c.Query(sql, &rows, &err)) return Fail(Errorf(err));
    return rows;
  });
}

// The rows of a pooled connection, which goes back to the pool with them
// (not when any step failed, when they are dropped before their end, or
// when the driver calls the session out of step). The statement's context
// lives here, as long as the driver's rows.
class SqlDB::PooledRows final : public RowReader {
 public:
  PooledRows(SqlDB* pool, Pooled conn, StatementContext ctx)
      : pool_(pool), conn_(std::move(conn)), ctx_(std::move(ctx)) {}
  ~PooledRows() override {
    rows_.reset();
    const bool broken = failed_ || !ended_ || !conn_.conn->Usable();
    pool_->release(std::move(conn_), broken);
  }
  bool start(const std::string& sql, std::string* err) {
    rows_ = conn_.conn->QueryRows(ctx_, sql, err);
    return step(rows_ != nullptr);
  }
  bool Columns(std::vector<std::string>* names, std::string* err) override {
    return step(rows_->Columns(names, err));
  }
  bool Next(std::string* err) override {
    err->clear();
    const bool more = rows_->Next(err);
    ended_ = ended_ || !more;
    failed_ = failed_ || (!more && !err->empty());
    return more;
  }
  bool Scan(ValueRow* row, std::string* err) override { return step(rows_->Scan(row, err)); }
  bool RowPastLimit() const override { return rows_ != nullptr && rows_->RowPastLimit(); }

 private:
  bool step(bool ok) {
    failed_ = failed_ || !ok;
    return ok;
  }
  SqlDB* pool_;
  Pooled conn_;
  StatementContext ctx_;
  std::unique_ptr<RowReader> rows_;
  bool failed_ = false, ended_ = false;
};

Result<std::unique_ptr<RowReader>> SqlDB::QueryRowsContext(const http_ex::CancelContext& ctx, const std::string& sql) {
  auto p = acquire(ctx);
  if (!p) return Fail(p.error());
  auto rows = std::make_unique<PooledRows>(this, std::move(*p), StatementContextOf(ctx));
  std::string err;
  if (!rows->start(sql, &err)) return Fail(Errorf(err));
  return std::unique_ptr<RowReader>(std::move(rows));
}

void SqlDB::SetMaxOpenConns(int n) {
  std::lock_guard lock(mu_);
  maxOpen_ = n;
  if (maxOpen_ > 0 && maxIdle_ > maxOpen_) maxIdle_ = maxOpen_;
}

void SqlDB::SetMaxIdleConns(int n) {
  std::lock_guard lock(mu_);
  maxIdle_ = n < 0 ? 0 : n;
  if (maxOpen_ > 0 && maxIdle_ > maxOpen_) maxIdle_ = maxOpen_;
  while (static_cast<int>(idle_.size()) > maxIdle_) {
    idle_.pop_back();
    --open_;
  }
}

void SqlDB::SetConnMaxLifetime(Duration d) {
  std::lock_guard lock(mu_);
  maxLifetime_ = d;
}

int SqlDB::MaxOpenConns() const {
  std::lock_guard lock(mu_);
  return maxOpen_;
}
int SqlDB::MaxIdleConns() const {
  std::lock_guard lock(mu_);
  return maxIdle_;
}
Duration SqlDB::ConnMaxLifetime() const {
  std::lock_guard lock(mu_);
  return maxLifetime_;
}
int SqlDB::OpenConnections() const {
  std::lock_guard lock(mu_);
  return open_;
}

void SqlDB::Close() {
  std::deque<Pooled> idle;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    open_ -= static_cast<int>(idle_.size());
    idle.swap(idle_);
    freed_.notify_all();
  }
}

// ---- the handle ----

DB::DB(std::shared_ptr<SqlDB> pool, IsolationLevel level)
    : pool_(std::move(pool)), connUp_(std::make_shared<std::atomic<bool>>(true)), isolationLvl_(level) {}

DB::~DB() { Close(); }

void DB::Close() {
  if (onClose) {
    auto stop = std::move(onClose);
    onClose = nullptr;
    stop();
  }
  if (pool_) pool_->Close();
}

namespace {

// The checker's stop switch; Close waits until the checker has ended so
// that nothing pings a closed pool. The stop also ends a ping under way
// (its context), so that Close does not wait on a server gone silent.
struct CheckerState {
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
  bool ended = false;
  std::stop_source stop;
};

void RunChecker(const std::shared_ptr<SqlDB>& pool, const std::shared_ptr<std::atomic<bool>>& connUp,
                const std::shared_ptr<CheckerState>& state) {
  int failures = 0;
  const auto ctx = http_ex::CancelContext::Background().WithStop(state->stop.get_token());
  for (;;) {
    {
      std::unique_lock lock(state->mu);
      state->cv.wait_for(lock, std::chrono::nanoseconds(g_checkerIntervalNs.load()),
                         [&] { return state->cancelled; });
      if (state->cancelled) return;
    }
    auto pinged = pool->PingContext(ctx);
    if (state->stop.stop_requested()) return;
    if (!pinged) {
      log::Errorf("Database connectivity failed. Attempt: {}. Err: {}", failures, pinged.error().Message());
      ++failures;
      if (failures >= 3) connUp->store(false);
      continue;
    }
    connUp->store(true);
    if (failures > 0) {
      log::Infof("Database connectivity recovered after {} failures", failures);
      failures = 0;
    }
  }
}

}  // namespace

Result<std::shared_ptr<DB>> getDBHandle(const DbConfig& config, std::shared_ptr<SqlDB> pool,
                                        const http_ex::CancelContext& ctx) {
  // Whatever fails below, the pool's connections are not left open.
  auto fail = [&](Error e) -> Result<std::shared_ptr<DB>> {
    pool->Close();
    return Fail(std::move(e));
  };
  log::Info("Checking database connection...");
  auto pinged = pool->PingContext(ctx);
  if (!pinged) return fail(Wrapf(pinged.error(), "mysql: could not establish a connection: {}"));
  log::Info("Database connection established");

  auto level = ParseInt(config.GetDbIsolationLevel());
  if (!level) return fail(Wrapf(level.error(), "mysql: could not parse db isolation level configuration: {}"));
  log::Infof("Database {} will use {} isolation level for transactions", config.GetDbName(), *level);
  std::shared_ptr<DB> db(new DB(pool, *level));

  auto maxOpen = ParseInt(config.GetDbMaxOpenConnections());
  if (!maxOpen) return fail(Wrapf(maxOpen.error(), "mysql: could not parse max open connection configuration: {}"));
  auto maxIdle = ParseInt(config.GetDbMaxIdleConnections());
  if (!maxIdle) return fail(Wrapf(maxIdle.error(), "mysql: could not parse max idle connection configuration: {}"));
  pool->SetMaxOpenConns(*maxOpen);
  pool->SetMaxIdleConns(*maxIdle);
  pool->SetConnMaxLifetime(Minutes(30));

  auto state = std::make_shared<CheckerState>();
  db->onClose = [state] {
    state->stop.request_stop();
    std::unique_lock lock(state->mu);
    state->cancelled = true;
    state->cv.notify_all();
    state->cv.wait(lock, [&] { return state->ended; });
  };
  log::Info("Starting database connection checker...");
  auto connUp = db->connUp_;
  routines::RunAgainOnPanic([pool, connUp, state] {
    RunChecker(pool, connUp, state);
    std::lock_guard lock(state->mu);
    state->ended = true;
    state->cv.notify_all();
  });
  log::Info("Database is ready");
  return db;
}

std::shared_ptr<SqlDB> OpenMySQL(MySqlOptions opts) { return OpenMySQL(std::move(opts), std::nullopt); }

std::shared_ptr<SqlDB> OpenMySQL(MySqlOptions opts, std::optional<MySqlTls> tls) {
  static plugin::Module mod("morvelin_mysql", "morvelin_mysql_connect_v4",
                            reinterpret_cast<void*>(&morvelin_mysql_connect_v4));
  return std::make_shared<SqlDB>(
      [opts = std::move(opts), tls = std::move(tls)](const StatementContext& ctx) -> Result<std::unique_ptr<Conn>> {
        MORVELIN_TRY(sym, mod.Symbol());
        std::optional<MySqlTlsOptions> driverTls;
        if (tls) {
          MORVELIN_TRY(fingerprint, VerifyMySqlServerCertificate(opts.host, std::to_string(opts.port), tls->server,
                                                                 Seconds(ctx.SecondsWithin(opts.connectTimeoutSeconds))));
          driverTls = MySqlTlsOptions{.peerFingerprint = fingerprint, .clientCertPem = tls->clientCertPem,
                                      .clientKeyPem = tls->clientKeyPem};
        }
        auto connect = reinterpret_cast<decltype(&morvelin_mysql_connect_v4)>(sym);
        std::string err;
        Conn* conn = connect(&opts, driverTls ? &*driverTls : nullptr, &ctx, &DriverLog, &err);
        if (conn == nullptr) {
          DriverLog(("mysql: " + err).c_str());
          return Fail(Errorf(err));
        }
        return std::unique_ptr<Conn>(conn);
      });
}

std::shared_ptr<SqlDB> OpenMssql(MssqlOptions opts) {
  static plugin::Module mod("morvelin_mssql", "morvelin_mssql_connect_v1",
                            reinterpret_cast<void*>(&morvelin_mssql_connect_v1));
  return std::make_shared<SqlDB>(ContextConnector([opts = std::move(opts)](
                                                     const StatementContext& ctx) -> Result<std::unique_ptr<Conn>> {
    MORVELIN_TRY(sym, mod.Symbol());
    auto connect = reinterpret_cast<decltype(&morvelin_mssql_connect_v1)>(sym);
    MssqlOptions bounded = opts;
    bounded.connectTimeoutSeconds = static_cast<unsigned>(ctx.SecondsWithin(opts.connectTimeoutSeconds));
    std::string err;
    Conn* conn = connect(&bounded, &err);
    if (conn == nullptr) return Fail(Errorf(err));
    return std::unique_ptr<Conn>(conn);
  }));
}

void SetSqlLogger(std::shared_ptr<log::LoggerI> logger) {
  std::lock_guard lock(sqlLogger().mu);
  sqlLogger().logger = std::move(logger);
}

void SetCheckerIntervalForTests(Duration d) { g_checkerIntervalNs = d.Nanoseconds(); }

}  // namespace morvelin::sqldb
