// The MySQL connection on libmariadb; built into libmorvelin_mysql.so.
#include <mysql.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <vector>

#include "remote/sqldb/driver.h"
#include "remote/sqldb/statement_watch.h"
#include "remote/sqldb/time_text.h"

namespace morvelin::sqldb {
namespace {

std::once_flag g_libraryInit;

}  // namespace

// Owner-only temporary files, removed with the object.
class TempFiles {
 public:
  ~TempFiles() {
    for (const auto& p : paths_) unlink(p.c_str());
  }
  // The new file's path; "" when it cannot be written.
  std::string Write(const std::string& data) {
    const char* t = getenv("TMPDIR");
    std::string tmpl = std::string(t != nullptr && *t != '\0' ? t : "/tmp") + "/mv-mysql-XXXXXX";
    const int fd = mkstemp(tmpl.data());  // mode 0600
    if (fd < 0) return "";
    paths_.push_back(tmpl);
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ok = close(fd) == 0 && ok;
    return ok ? tmpl : "";
  }

 private:
  std::vector<std::string> paths_;
};

namespace {

// A signed-in handle, or null with *err set.
MYSQL* openHandle(const MySqlOptions& opts, const MySqlTlsOptions* tls, std::string* err) {
  std::call_once(g_libraryInit, [] { mysql_library_init(0, nullptr, nullptr); });
  MYSQL* db = mysql_init(nullptr);
  if (db == nullptr) {
    *err = "mysql_init failed";
    return nullptr;
  }
  unsigned timeout = opts.connectTimeoutSeconds;
  mysql_optionsv(db, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_optionsv(db, MYSQL_OPT_READ_TIMEOUT, &timeout);
  mysql_optionsv(db, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(db, MYSQL_OPT_PROTOCOL, &protocol);
  // Pings must report a lost server, not hide it behind a reconnect.
  my_bool reconnect = 0;
  mysql_optionsv(db, MYSQL_OPT_RECONNECT, &reconnect);
  // TIMESTAMP values come in the session's zone, which is the server's
  // unless set: in UTC they are what their "Z" says.
  mysql_optionsv(db, MYSQL_INIT_COMMAND, "SET time_zone = '+00:00'");
  // The client certificate goes to the library as files, which live only
  // while the handshake runs.
  TempFiles files;
  if (tls != nullptr) {
    my_bool on = 1, off = 0;
    mysql_optionsv(db, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_optionsv(db, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &off);
    mysql_optionsv(db, MARIADB_OPT_TLS_PEER_FP, tls->peerFingerprint.c_str());
    if (!tls->clientCertPem.empty()) {
      const std::string cert = files.Write(tls->clientCertPem), key = files.Write(tls->clientKeyPem);
      if (cert.empty() || key.empty()) {
        *err = "mysql: cannot write the client certificate for the driver";
        mysql_close(db);
        return nullptr;
      }
      mysql_optionsv(db, MYSQL_OPT_SSL_CERT, cert.c_str());
      mysql_optionsv(db, MYSQL_OPT_SSL_KEY, key.c_str());
    }
  }
  if (mysql_real_connect(db, opts.host.c_str(), opts.user.c_str(), opts.password.c_str(),
                         opts.database.empty() ? nullptr : opts.database.c_str(), opts.port, nullptr,
                         CLIENT_MULTI_RESULTS) == nullptr) {
    *err = "Error " + std::to_string(mysql_errno(db)) + ": " + mysql_error(db);
    mysql_close(db);
    return nullptr;
  }
  return db;
}

// A column's kind by its type: BIT(1) is the wire's one boolean; a string
// type of the binary character set is bytes; TIME (a span of up to 838
// hours) and zero dates stay text.
ValueKind kindOf(const MYSQL_FIELD& f) {
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return ValueKind::Integer;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return ValueKind::Decimal;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return ValueKind::Float;
    case MYSQL_TYPE_BIT:
      return f.length == 1 ? ValueKind::Bool : ValueKind::Bytes;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      return ValueKind::Time;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_GEOMETRY:
      return f.charsetnr == 63 ? ValueKind::Bytes : ValueKind::Text;
    default:
      return ValueKind::Text;
  }
}

bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// A DATE, DATETIME or TIMESTAMP as the text protocol sends it
// ("2024-02-29", "2024-02-29 13:45:30.120") in RFC 3339, in UTC as the
// server's session gives it, with the fraction digits of the column's
// precision. A zero date is no time: nullopt.
std::optional<std::string> rfc3339(std::string_view t) {
  if (t.size() < 10 || !digits(t.substr(0, 4)) || t[4] != '-' || !digits(t.substr(5, 2)) || t[7] != '-' ||
      !digits(t.substr(8, 2)))
    return std::nullopt;
  if (t.substr(5, 2) == "00" || t.substr(8, 2) == "00") return std::nullopt;
  const auto number = [&](size_t at, size_t n) {
    int v = 0;
    for (char c : t.substr(at, n)) v = v * 10 + (c - '0');
    return v;
  };
  CivilTime when{.year = number(0, 4), .month = number(5, 2), .day = number(8, 2)};
  Fraction fraction{0, false};
  if (t.size() > 10) {
    if (t.size() < 19 || t[10] != ' ' || !digits(t.substr(11, 2)) || t[13] != ':' || !digits(t.substr(14, 2)) ||
        t[16] != ':' || !digits(t.substr(17, 2)))
      return std::nullopt;
    when.hour = number(11, 2);
    when.minute = number(14, 2);
    when.second = number(17, 2);
    if (t.size() > 19) {
      const std::string_view frac = t.substr(20);
      if (t[19] != '.' || !digits(frac) || frac.size() > 9) return std::nullopt;
      fraction.digits = static_cast<int>(frac.size());
      when.nanos = static_cast<uint32_t>(number(20, frac.size()));
      for (size_t i = frac.size(); i < 9; ++i) when.nanos *= 10;
    }
  }
  return Rfc3339(when, fraction, Zone::Utc());
}

Value valueOf(const char* data, unsigned long len, ValueKind kind) {
  if (data == nullptr) return Value::Null();
  const std::string_view text(data, len);
  switch (kind) {
    case ValueKind::Bool:
      return Value::OfBool(text.find_first_not_of('\0') != std::string_view::npos);
    case ValueKind::Time:
      if (auto t = rfc3339(text)) return Value::Of(kind, std::move(*t));
      return Value::OfText(std::string(text));
    default:
      return Value::Of(kind, std::string(text));
  }
}

class MariaConn final : public Conn {
 public:
  MariaConn(MYSQL* db, const MySqlOptions& opts, const MySqlTlsOptions* tls, DriverLogFn log)
      : db_(db), opts_(opts), log_(log) {
    if (tls != nullptr) tls_ = *tls;
  }
  ~MariaConn() override { mysql_close(db_); }

  bool Ping(std::string* err) override {
    std::lock_guard lock(mu_);
    if (mysql_ping(db_) == 0) return true;
    return fail(err);
  }

  bool Exec(const std::string& sql, int64_t* affected, std::string* err) override {
    std::lock_guard lock(mu_);
    if (mysql_real_query(db_, sql.data(), sql.size()) != 0) return fail(err);
    if (MYSQL_RES* res = mysql_store_result(db_)) mysql_free_result(res);
    if (affected != nullptr) *affected = static_cast<int64_t>(mysql_affected_rows(db_));
    return true;
  }

  bool Query(const std::string& sql, Rows* rows, std::string* err) override {
    std::lock_guard lock(mu_);
    if (mysql_real_query(db_, sql.data(), sql.size()) != 0) return fail(err);
    MYSQL_RES* res = mysql_store_result(db_);
    if (res == nullptr) {
      if (mysql_field_count(db_) != 0) return fail(err);
      return true;
    }
    unsigned n = mysql_num_fields(res);
    MYSQL_FIELD* fields = mysql_fetch_fields(res);
    for (unsigned i = 0; i < n; ++i) rows->columns.emplace_back(fields[i].name);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      unsigned long* lengths = mysql_fetch_lengths(res);
      std::vector<std::optional<std::string>> values;
      for (unsigned i = 0; i < n; ++i) {
        if (row[i] == nullptr) values.emplace_back();
        else values.emplace_back(std::string(row[i], lengths[i]));
      }
      rows->values.push_back(std::move(values));
    }
    mysql_free_result(res);
    return true;
  }

  // The rows as the server sends them (the library's row-at-a-time
  // result), under the watch of ctx from the query to the reader's end:
  // once ctx is done, the statement is killed on the server and the
  // connection shut, and the session is not used again.
  std::unique_ptr<RowReader> QueryRows(const StatementContext& ctx, const std::string& sql,
                                       std::string* err) override {
    std::lock_guard lock(mu_);
    if (!usable_) {
      *err = "mysql: the connection was given up";
      return nullptr;
    }
    const unsigned long thread = mysql_thread_id(db_);
    const int fd = static_cast<int>(mysql_get_socket(db_));
    auto watch = std::make_unique<StatementWatch>(ctx, [this, thread, fd] {
      killSession(thread);
      shutdown(fd, SHUT_RDWR);
    });
    bool ok = mysql_real_query(db_, sql.data(), sql.size()) == 0;
    MYSQL_RES* res = nullptr;
    if (ok) {
      res = mysql_use_result(db_);
      ok = res != nullptr || mysql_field_count(db_) == 0;
    }
    if (watch->Finish()) {
      usable_ = false;
      if (res != nullptr) mysql_free_result(res);
      *err = ctx.Reason();
      return nullptr;
    }
    if (!ok) {
      lost();
      fail(err);
      return nullptr;
    }
    if (res == nullptr) {
      // No result set: the statement is over.
      if (!endResults(err)) return nullptr;
      return std::make_unique<BufferedValueRows>(ValueRows{});
    }
    // A watch of its own for the fetches: the first ended with the query.
    watch = std::make_unique<StatementWatch>(ctx, [this, thread, fd] {
      killSession(thread);
      shutdown(fd, SHUT_RDWR);
    });
    return std::make_unique<MariaRows>(*this, ctx, res, thread, fd, std::move(watch));
  }

  bool Usable() const override {
    std::lock_guard lock(mu_);
    return usable_;
  }

 private:
  // Ends session `thread` and its statement from a session of its own
  // (the session is given up in any case): the server shuts its side of
  // the connection, which frees a statement blocked writing rows nobody
  // reads, where ending the statement alone would leave it waiting for
  // the write's time-out. A failure leaves the shut socket to end it.
  void killSession(unsigned long thread) const {
    MySqlOptions quick = opts_;
    quick.connectTimeoutSeconds = 2;
    std::string ignored;
    MYSQL* killer = openHandle(quick, tls_ ? &*tls_ : nullptr, &ignored);
    if (killer == nullptr) return;
    const std::string kill = "KILL CONNECTION " + std::to_string(thread);
    (void)mysql_real_query(killer, kill.data(), kill.size());
    mysql_close(killer);
  }

  // The rows of a row-at-a-time result. Read to their end, the session
  // is ready for the next statement; dropped before, the connection is
  // shut (so the library does not read the rest) and given up.
  class MariaRows final : public RowReader {
   public:
    MariaRows(MariaConn& conn, const StatementContext& ctx, MYSQL_RES* res, unsigned long thread, int fd,
              std::unique_ptr<StatementWatch> watch)
        : conn_(conn), ctx_(ctx), res_(res), thread_(thread), fd_(fd), watch_(std::move(watch)) {
      const unsigned n = mysql_num_fields(res_);
      MYSQL_FIELD* fields = mysql_fetch_fields(res_);
      for (unsigned i = 0; i < n; ++i) {
        columns_.emplace_back(fields[i].name);
        kinds_.push_back(kindOf(fields[i]));
      }
    }
    ~MariaRows() override {
      if (res_ != nullptr) {
        // A server that finds its client gone may still run the statement
        // to its end: it is killed first.
        conn_.killSession(thread_);
        shutdown(fd_, SHUT_RDWR);
        mysql_free_result(res_);
        std::lock_guard lock(conn_.mu_);
        conn_.usable_ = false;
      }
      watch_->Finish();
    }
    bool Columns(std::vector<std::string>* names, std::string*) override {
      *names = columns_;
      return true;
    }
    bool Next(std::string* err) override {
      if (res_ == nullptr) return false;
      row_ = mysql_fetch_row(res_);
      if (row_ != nullptr) return true;
      // The end of the rows, or a failure while they came.
      std::lock_guard lock(conn_.mu_);
      std::string failure;
      const bool failed = mysql_errno(conn_.db_) != 0;
      if (failed) {
        conn_.fail(&failure);
        conn_.lost();
      }
      mysql_free_result(res_);
      res_ = nullptr;
      if (watch_->Finish()) {
        conn_.usable_ = false;
        *err = ctx_.Reason();
        return false;
      }
      if (failed) {
        *err = std::move(failure);
        return false;
      }
      conn_.endResults(err);
      return false;
    }
    bool Scan(ValueRow* row, std::string* err) override {
      if (row_ == nullptr) {
        *err = "no row to scan";
        return false;
      }
      unsigned long* lengths = mysql_fetch_lengths(res_);
      row->clear();
      row->reserve(kinds_.size());
      for (size_t i = 0; i < kinds_.size(); ++i) row->push_back(valueOf(row_[i], lengths[i], kinds_[i]));
      return true;
    }

   private:
    MariaConn& conn_;
    const StatementContext& ctx_;
    MYSQL_RES* res_;
    const unsigned long thread_;
    const int fd_;
    std::unique_ptr<StatementWatch> watch_;
    std::vector<std::string> columns_;
    std::vector<ValueKind> kinds_;
    MYSQL_ROW row_ = nullptr;
  };

  // The results after the first (a procedure's), read past, so that the
  // session is ready for the next statement.
  bool endResults(std::string* err) {
    while (mysql_more_results(db_)) {
      if (mysql_next_result(db_) > 0) {
        lost();
        return fail(err);
      }
      if (MYSQL_RES* res = mysql_use_result(db_)) mysql_free_result(res);
    }
    return true;
  }

  // A lost server or reply leaves the session out of step.
  void lost() {
    const unsigned code = mysql_errno(db_);
    if (code >= 2000 && code < 3000) usable_ = false;
  }

  bool fail(std::string* err) {
    const std::string text = "Error " + std::to_string(mysql_errno(db_)) + ": " + mysql_error(db_);
    if (err != nullptr) *err = text;
    return false;
  }
  mutable std::mutex mu_;
  MYSQL* db_;
  MySqlOptions opts_;
  std::optional<MySqlTlsOptions> tls_;
  bool usable_ = true;
  [[maybe_unused]] DriverLogFn log_;
};

}  // namespace
}  // namespace morvelin::sqldb

extern "C" __attribute__((visibility("default"))) morvelin::sqldb::Conn* morvelin_mysql_connect_v1(
    const morvelin::sqldb::MySqlOptions* opts, morvelin::sqldb::DriverLogFn log, std::string* err) {
  return morvelin_mysql_connect_v2(opts, nullptr, log, err);
}

extern "C" __attribute__((visibility("default"))) morvelin::sqldb::Conn* morvelin_mysql_connect_v2(
    const morvelin::sqldb::MySqlOptions* opts, const morvelin::sqldb::MySqlTlsOptions* tls,
    morvelin::sqldb::DriverLogFn log, std::string* err) {
  MYSQL* db = morvelin::sqldb::openHandle(*opts, tls, err);
  if (db == nullptr) return nullptr;
  return new morvelin::sqldb::MariaConn(db, *opts, tls, log);
}
