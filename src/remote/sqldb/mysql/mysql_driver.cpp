// The MySQL connection on libmariadb; built into libmorvelin_mysql.so.
#include <errmsg.h>
#include <mysql.h>
// after mysql.h, whose types it uses
#include <ma_pvio.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "remote/sqldb/driver.h"
#include "remote/sqldb/mysql/zone_rules.h"
#include "remote/sqldb/statement_watch.h"
#include "remote/sqldb/time_text.h"

namespace morvelin::sqldb {
namespace {

std::once_flag g_libraryInit;

// The library refuses a packet longer than its bound and then reports the
// connection as lost (2013), as it does for a server gone: the refusal is
// seen on its way, as the library records it (set_error of the connection's
// I/O), on the thread that reads.
using SetErrorFn = void (*)(MYSQL*, unsigned int, const char*, const char*, ...);
std::atomic<SetErrorFn> g_librarySetError{nullptr};
thread_local MYSQL* t_packetTooLarge = nullptr;

// The message the library gives a client error when it is given no format
// of its own: its table of client messages, as it hands it out.
const char* defaultMessage(unsigned int code) {
  static const char** const messages = [] {
    const char** m = nullptr;
    return mariadb_get_infov(nullptr, MARIADB_CLIENT_ERRORS, &m) == 0 ? m : nullptr;
  }();
  if (messages != nullptr && code > CR_MIN_ERROR && code <= CR_MYSQL_LAST_ERROR) return messages[code - CR_MIN_ERROR];
  return "Unknown or undefined error code";
}

void noteSetError(MYSQL* mysql, unsigned int code, const char* sqlstate, const char* format, ...) {
  if (code == CR_NET_PACKET_TOO_LARGE) t_packetTooLarge = mysql;
  const SetErrorFn library = g_librarySetError.load();
  // No format: the library formats the arguments with the code's own
  // message ("Lost connection to server at '%s', system error: %d"), so
  // the arguments are formatted here with it, never handed on without it.
  if (format == nullptr) format = defaultMessage(code);
  char text[MYSQL_ERRMSG_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  library(mysql, code, sqlstate, "%s", text);
}

// From now on a packet the connection refuses for its length is noted.
void notePacketsTooLarge(MYSQL* db) {
  MARIADB_PVIO* pvio = db->net.pvio;
  if (pvio == nullptr || pvio->set_error == nullptr || pvio->set_error == noteSetError) return;
  SetErrorFn expected = nullptr;
  g_librarySetError.compare_exchange_strong(expected, pvio->set_error);
  // One library, one function: any other is left alone.
  if (g_librarySetError.load() == pvio->set_error) pvio->set_error = noteSetError;
}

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
  // The connect time-out also bounds the handshake. A statement has no
  // read or write time-out of the session's: it ends when its caller's
  // context does (the statement watch), however long the server is silent.
  unsigned timeout = opts.connectTimeoutSeconds;
  mysql_optionsv(db, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(db, MYSQL_OPT_PROTOCOL, &protocol);
  // Pings must report a lost server, not hide it behind a reconnect.
  my_bool reconnect = 0;
  mysql_optionsv(db, MYSQL_OPT_RECONNECT, &reconnect);
  // A statement's LOAD DATA LOCAL INFILE must not read the files of this
  // machine: the server's request for one is refused.
  unsigned localFiles = 0;
  mysql_optionsv(db, MYSQL_OPT_LOCAL_INFILE, &localFiles);
  // A row longer than the caller can take is refused as its first packet
  // comes, not read in whole.
  if (opts.maxRowBytes != 0) {
    unsigned long packet = static_cast<unsigned long>(opts.maxRowBytes);
    mysql_optionsv(db, MYSQL_OPT_MAX_ALLOWED_PACKET, &packet);
  }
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
  if (opts.maxRowBytes != 0) notePacketsTooLarge(db);
  // Text in UTF-8 whatever the server's own commands at login (its
  // init_connect, which runs after the handshake's character set) chose.
  if (mysql_set_character_set(db, "utf8mb4") != 0) {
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

// The zone the server writes a session's TIMESTAMP values in: a fixed
// offset, a zone of the system's zone database, or, where the session's
// zone is not known here, the offset the session had from UTC at login.
class SessionZone {
 public:
  SessionZone() = default;
  // Of @@session.time_zone, @@system_time_zone (what SYSTEM means) and the
  // session's offset from UTC in seconds at login.
  static SessionZone Of(std::string_view zone, std::string_view systemZone, int64_t offsetNow) {
    SessionZone z;
    z.offset_ = offsetNow;
    if (auto fixed = offsetOf(zone)) {
      z.offset_ = *fixed;
      return z;
    }
    // The system zone's name is often an abbreviation ("IST", "CEST"),
    // which is no zone, or a zone other than the server's own: it is taken
    // only when it keeps the session's offset now.
    const bool system = zone == "SYSTEM";
    auto named = locate(system ? systemZone : zone);
    if (named != nullptr && system) {
      const auto now = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch());
      if (named->OffsetAt(now.count()) != offsetNow) named = nullptr;
    }
    z.named_ = std::move(named);
    return z;
  }

  // Seconds since the epoch of a wall-clock time of the zone written as
  // seconds since the epoch; the earlier of two that a change of offset
  // makes the same.
  int64_t ToUtc(int64_t local) const {
    if (named_ == nullptr) return local - offset_;
    return named_->ToUtc(local);
  }

 private:
  // "+05:30", "-8:00": seconds east of UTC.
  static std::optional<int64_t> offsetOf(std::string_view z) {
    if (z.size() < 5 || (z[0] != '+' && z[0] != '-')) return std::nullopt;
    const size_t colon = z.find(':');
    if (colon == std::string_view::npos || colon < 2 || colon > 3 || z.size() != colon + 3 ||
        !digits(z.substr(1, colon - 1)) || !digits(z.substr(colon + 1)))
      return std::nullopt;
    const int64_t hours = std::stoi(std::string(z.substr(1, colon - 1)));
    const int64_t minutes = std::stoi(std::string(z.substr(colon + 1)));
    const int64_t seconds = hours * 3600 + minutes * 60;
    return z[0] == '-' ? -seconds : seconds;
  }

  // The zone of the system's database by that name, or null.
  static std::shared_ptr<const ZoneRules> locate(std::string_view name) {
    if (name.empty()) return nullptr;
    auto rules = ZoneRules::Load(name, nullptr);
    if (!rules) return nullptr;
    return std::make_shared<const ZoneRules>(std::move(*rules));
  }

  std::shared_ptr<const ZoneRules> named_;
  int64_t offset_ = 0;
};

// A DATE, DATETIME or TIMESTAMP as the text protocol sends it
// ("2024-02-29", "2024-02-29 13:45:30.120") in RFC 3339, with the fraction
// digits of the column's precision: a TIMESTAMP (`zone` set), which the
// server writes in the session's zone, in UTC; the others as they are. A
// zero date and a date no calendar has (ALLOW_INVALID_DATES keeps
// "2024-02-30") are no time: nullopt.
std::optional<std::string> rfc3339(std::string_view t, const SessionZone* zone) {
  if (t.size() < 10 || !digits(t.substr(0, 4)) || t[4] != '-' || !digits(t.substr(5, 2)) || t[7] != '-' ||
      !digits(t.substr(8, 2)))
    return std::nullopt;
  const auto number = [&](size_t at, size_t n) {
    int v = 0;
    for (char c : t.substr(at, n)) v = v * 10 + (c - '0');
    return v;
  };
  CivilTime when{.year = number(0, 4), .month = number(5, 2), .day = number(8, 2)};
  if (when.month < 1 || when.month > 12 || when.day < 1 || when.day > DaysInMonth(when.year, when.month))
    return std::nullopt;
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
  if (zone != nullptr) when = CivilFromUnix(zone->ToUtc(UnixFromCivil(when)), when.nanos);
  return Rfc3339(when, fraction, Zone::Utc());
}

// `zone`: the session's, for a TIMESTAMP column.
Value valueOf(const char* data, unsigned long len, ValueKind kind, const SessionZone* zone) {
  if (data == nullptr) return Value::Null();
  const std::string_view text(data, len);
  switch (kind) {
    case ValueKind::Bool:
      return Value::OfBool(text.find_first_not_of('\0') != std::string_view::npos);
    case ValueKind::Time:
      if (auto t = rfc3339(text, zone)) return Value::Of(kind, std::move(*t));
      return Value::OfText(std::string(text));
    default:
      return Value::Of(kind, std::string(text));
  }
}

// The session's zone as the server has it after login; false with *err
// set when it cannot be read.
bool readSessionZone(MYSQL* db, SessionZone* zone, std::string* err) {
  static constexpr std::string_view kZone =
      "SELECT @@session.time_zone, @@system_time_zone, TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), NOW())";
  MYSQL_RES* res = nullptr;
  if (mysql_real_query(db, kZone.data(), kZone.size()) != 0 || (res = mysql_store_result(db)) == nullptr) {
    *err = "Error " + std::to_string(mysql_errno(db)) + ": " + mysql_error(db);
    return false;
  }
  MYSQL_ROW row = mysql_fetch_row(res);
  if (row == nullptr || mysql_num_fields(res) != 3 || row[0] == nullptr || row[2] == nullptr) {
    mysql_free_result(res);
    *err = "mysql: the server did not say its session's time zone";
    return false;
  }
  *zone = SessionZone::Of(row[0], row[1] != nullptr ? row[1] : "", std::strtoll(row[2], nullptr, 10));
  mysql_free_result(res);
  return true;
}

class MariaConn final : public Conn {
 public:
  MariaConn(MYSQL* db, const MySqlOptions& opts, const MySqlTlsOptions* tls, SessionZone zone, DriverLogFn log)
      : db_(db), opts_(opts), zone_(zone), log_(log) {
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
        zones_.push_back(fields[i].type == MYSQL_TYPE_TIMESTAMP ? &conn_.zone_ : nullptr);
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
      t_packetTooLarge = nullptr;
      row_ = mysql_fetch_row(res_);
      if (row_ != nullptr) return true;
      // The end of the rows, or a failure while they came.
      std::lock_guard lock(conn_.mu_);
      std::string failure;
      const bool failed = mysql_errno(conn_.db_) != 0;
      if (failed) {
        pastLimit_ = t_packetTooLarge == conn_.db_ && conn_.opts_.maxRowBytes != 0;
        conn_.fail(&failure);
        conn_.lost();
        if (pastLimit_) failure = "Error 2020: Got packet bigger than 'max_allowed_packet' bytes";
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
      for (size_t i = 0; i < kinds_.size(); ++i) row->push_back(valueOf(row_[i], lengths[i], kinds_[i], zones_[i]));
      return true;
    }
    bool RowPastLimit() const override { return pastLimit_; }

   private:
    MariaConn& conn_;
    const StatementContext& ctx_;
    MYSQL_RES* res_;
    const unsigned long thread_;
    const int fd_;
    std::unique_ptr<StatementWatch> watch_;
    std::vector<std::string> columns_;
    std::vector<ValueKind> kinds_;
    std::vector<const SessionZone*> zones_;
    MYSQL_ROW row_ = nullptr;
    bool pastLimit_ = false;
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
  const SessionZone zone_;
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
  morvelin::sqldb::SessionZone zone;
  if (!morvelin::sqldb::readSessionZone(db, &zone, err)) {
    mysql_close(db);
    return nullptr;
  }
  return new morvelin::sqldb::MariaConn(db, *opts, tls, zone, log);
}
