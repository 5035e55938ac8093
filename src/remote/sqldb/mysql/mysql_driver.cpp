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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "remote/sqldb/driver.h"
#include "remote/sqldb/mysql/client_errors.h"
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
// of its own: its tables of client messages, as it picks them.
const char* defaultMessage(unsigned int code) {
  static const char** const messages = [] {
    const char** m = nullptr;
    return mariadb_get_infov(nullptr, MARIADB_CLIENT_ERRORS, &m) == 0 ? m : nullptr;
  }();
  if (messages != nullptr && IS_MYSQL_ERROR(code)) return messages[code - CR_MIN_ERROR];
  if (IS_MARIADB_ERROR(code)) return mariadb_client_errors[code - CER_MIN_ERROR];
  return "Unknown or undefined error code";
}

void noteSetError(MYSQL* mysql, unsigned int code, const char* sqlstate, const char* format, ...) {
  if (code == CR_NET_PACKET_TOO_LARGE) t_packetTooLarge = mysql;
  const SetErrorFn library = g_librarySetError.load();
  va_list args;
  va_start(args, format);
  const std::string text = ClientErrorText(code, format, args);
  va_end(args);
  library(mysql, code, sqlstate, "%s", text.c_str());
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

// No format: the library formats the arguments with the code's own message
// ("Lost connection to server at '%s', system error: %d"), so they are
// formatted here with it, never handed on without it.
std::string ClientErrorText(unsigned code, const char* format, va_list args) {
  char text[MYSQL_ERRMSG_SIZE];
  // A code of neither table reads as unknown, with its number.
  if (format == nullptr && !IS_MYSQL_ERROR(code) && !IS_MARIADB_ERROR(code)) {
    snprintf(text, sizeof text, ER_UNKNOWN_ERROR_CODE, static_cast<int>(code));
    return text;
  }
  if (format == nullptr) format = defaultMessage(code);
  vsnprintf(text, sizeof text, format, args);
  return text;
}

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

// What runs outside a statement's own watch (the login's steps, a ping, the
// end of a result) runs under the caller's context or, where it has no
// deadline, within the connect time-out from now: a server that takes the
// login and then falls silent holds nobody longer than that.
struct Bound {
  Bound(StatementContext caller, unsigned seconds) : caller_(std::move(caller)), seconds_(seconds), ctx(caller_) {
    if (!ctx.deadline && seconds > 0) ctx.deadline = StatementContext::Clock::now() + std::chrono::seconds(seconds);
  }
  // Why it ended: the caller's reason, or the time-out's.
  std::string Reason() const {
    if (caller_.Done()) return caller_.Reason();
    return "the server did not answer within the connect time-out (" + std::to_string(seconds_) + " s)";
  }
  // Whole seconds left, at least 1, at most the connect time-out (the
  // library's own, for the handshake).
  unsigned SecondsLeft() const { return static_cast<unsigned>(ctx.SecondsWithin(seconds_)); }

 private:
  const StatementContext caller_;
  const unsigned seconds_;

 public:
  StatementContext ctx;
};

std::string errorOf(MYSQL* db) { return "Error " + std::to_string(mysql_errno(db)) + ": " + mysql_error(db); }

// A signed-in handle, or null with *err set. The handshake is bounded by
// the connect time-out (no longer than `bound` leaves); with `session`, the
// character set is set under `bound`.
MYSQL* openHandle(const MySqlOptions& opts, const MySqlTlsOptions* tls, const Bound& bound, bool session,
                  std::string* err) {
  std::call_once(g_libraryInit, [] { mysql_library_init(0, nullptr, nullptr); });
  if (bound.ctx.Done()) {
    *err = bound.Reason();
    return nullptr;
  }
  MYSQL* db = mysql_init(nullptr);
  if (db == nullptr) {
    *err = "mysql_init failed";
    return nullptr;
  }
  // The connect time-out also bounds the handshake. A statement has no
  // read or write time-out of the session's: it ends when its caller's
  // context does (the statement watch), however long the server is silent.
  unsigned timeout = bound.SecondsLeft();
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
    *err = bound.ctx.Done() ? bound.Reason() : errorOf(db);
    mysql_close(db);
    return nullptr;
  }
  if (opts.maxRowBytes != 0) notePacketsTooLarge(db);
  if (!session) return db;
  // Text in UTF-8 whatever the server's own commands at login (its
  // init_connect, which runs after the handshake's character set) chose.
  const int fd = static_cast<int>(mysql_get_socket(db));
  StatementWatch watch(bound.ctx, [fd] { shutdown(fd, SHUT_RDWR); });
  const bool ok = mysql_set_character_set(db, "utf8mb4") == 0;
  const bool ended = watch.Finish();
  if (ended || !ok) {
    *err = ended ? bound.Reason() : errorOf(db);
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
// offset, or a zone of the system's zone database whose rules are surely
// the session's; otherwise the server itself is asked (AsksTheServer).
class SessionZone {
 public:
  SessionZone() = default;
  // Of @@session.time_zone (null as the server may give it), the
  // session's offset from UTC in seconds at login and the server's clock
  // then (seconds since the epoch).
  static SessionZone Of(const char* zone, int64_t offsetNow, int64_t serverNow) {
    SessionZone z;
    z.server_ = true;
    if (zone == nullptr) return z;
    const std::string_view name(zone);
    if (auto fixed = offsetOf(name)) {
      z.server_ = false;
      z.offset_ = *fixed;
      return z;
    }
    // SYSTEM is the server host's zone, which its name (@@system_time_zone,
    // often an abbreviation such as "EST") does not say. A name is taken
    // only when the zone folder holds it under exactly that name and its
    // rules give the session's offset now: the server's tables may hold
    // zones, or rules of a zone, that the gateway's files do not.
    if (name == "SYSTEM") return z;
    auto named = locate(name);
    if (named == nullptr || named->OffsetAt(serverNow) != offsetNow) return z;
    z.server_ = false;
    z.named_ = std::move(named);
    return z;
  }

  // Whether the session's TIMESTAMP texts are converted by the server
  // (UNIX_TIMESTAMP in the same session) rather than here.
  bool AsksTheServer() const { return server_; }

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
  bool server_ = false;
};

// The moment (seconds since the epoch) of a TIMESTAMP's text, given the
// text to its seconds ("2024-02-29 13:45:30") and that wall-clock time as
// seconds since the epoch read as UTC; nullopt when there is none.
using MomentOf = std::function<std::optional<int64_t>(std::string_view seconds, int64_t local)>;

// A DATE, DATETIME or TIMESTAMP as the text protocol sends it
// ("2024-02-29", "2024-02-29 13:45:30.120") in RFC 3339, with the fraction
// digits of the column's precision: a TIMESTAMP (`moment` set), which the
// server writes in the session's zone, in UTC; the others as they are. A
// zero date and a date no calendar has (ALLOW_INVALID_DATES keeps
// "2024-02-30") are no time: nullopt.
std::optional<std::string> rfc3339(std::string_view t, const MomentOf* moment) {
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
  if (moment != nullptr) {
    const auto utc = (*moment)(t.substr(0, std::min<size_t>(t.size(), 19)), UnixFromCivil(when));
    if (!utc) return std::nullopt;
    when = CivilFromUnix(*utc, when.nanos);
  }
  return Rfc3339(when, fraction, Zone::Utc());
}

// The seconds part of a TIMESTAMP's text that rfc3339 takes as a time,
// the one text that goes back to the server: digits and separators only.
bool timestampSeconds(std::string_view t) { return t.size() >= 19 && rfc3339(t, nullptr).has_value(); }

// `moment`: the session's, for a TIMESTAMP column.
Value valueOf(const char* data, unsigned long len, ValueKind kind, const MomentOf* moment) {
  if (data == nullptr) return Value::Null();
  const std::string_view text(data, len);
  switch (kind) {
    case ValueKind::Bool:
      return Value::OfBool(text.find_first_not_of('\0') != std::string_view::npos);
    case ValueKind::Time:
      if (auto t = rfc3339(text, moment)) return Value::Of(kind, std::move(*t));
      return Value::OfText(std::string(text));
    default:
      return Value::Of(kind, std::string(text));
  }
}

// The session's zone as the server has it after login; false with *err
// set when it cannot be read.
bool readSessionZone(MYSQL* db, SessionZone* zone, std::string* err) {
  static constexpr std::string_view kZone =
      "SELECT @@session.time_zone, TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), NOW()), UNIX_TIMESTAMP()";
  MYSQL_RES* res = nullptr;
  if (mysql_real_query(db, kZone.data(), kZone.size()) != 0 || (res = mysql_store_result(db)) == nullptr) {
    *err = errorOf(db);
    return false;
  }
  MYSQL_ROW row = mysql_fetch_row(res);
  if (row == nullptr || mysql_num_fields(res) != 3 || row[1] == nullptr || row[2] == nullptr) {
    mysql_free_result(res);
    *err = "mysql: the server did not say its session's time zone";
    return false;
  }
  *zone = SessionZone::Of(row[0], std::strtoll(row[1], nullptr, 10), std::strtoll(row[2], nullptr, 10));
  mysql_free_result(res);
  return true;
}

// How many distinct TIMESTAMP texts one statement asks the server about.
constexpr size_t kMomentsPerStatement = 500;
// What a result whose TIMESTAMP values the server converts may hold, in
// bytes of values (and 8 of each), when the connection sets no row bound.
constexpr uint64_t kHeldBytes = 64 << 20;

class MariaConn final : public Conn {
 public:
  MariaConn(MYSQL* db, const MySqlOptions& opts, const MySqlTlsOptions* tls, SessionZone zone, DriverLogFn log)
      : db_(db), opts_(opts), zone_(zone), log_(log) {
    if (tls != nullptr) tls_ = *tls;
  }
  ~MariaConn() override { mysql_close(db_); }

  bool Ping(std::string* err) override { return PingWithin(StatementContext::Background(), err); }

  bool PingWithin(const StatementContext& ctx, std::string* err) override {
    std::lock_guard lock(mu_);
    if (!usable_) {
      *err = "mysql: the connection was given up";
      return false;
    }
    const Bound bound(ctx, opts_.connectTimeoutSeconds);
    const int fd = static_cast<int>(mysql_get_socket(db_));
    StatementWatch watch(bound.ctx, [fd] { shutdown(fd, SHUT_RDWR); });
    const bool ok = mysql_ping(db_) == 0;
    if (watch.Finish()) {
      usable_ = false;
      *err = bound.Reason();
      return false;
    }
    if (ok) return true;
    lost();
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
    if (!ok || res == nullptr) {
      // A failure, or no result set: the statement is over once the
      // results after it (a procedure's) are read past, under the watch.
      std::string failure;
      if (!ok) {
        lost();
        fail(&failure);
      } else {
        ok = endResults(&failure);
      }
      if (watch->Finish()) {
        usable_ = false;
        *err = ctx.Reason();
        return nullptr;
      }
      if (!ok) {
        *err = std::move(failure);
        return nullptr;
      }
      return std::make_unique<BufferedValueRows>(ValueRows{});
    }
    // The watch goes on over the fetches.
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
  // the write's time-out. The killer's login and KILL take 2 s at most; a
  // failure leaves the shut socket to end it.
  void killSession(unsigned long thread) const {
    MySqlOptions quick = opts_;
    quick.connectTimeoutSeconds = 2;
    const Bound bound(StatementContext::Background(), quick.connectTimeoutSeconds);
    std::string ignored;
    MYSQL* killer = openHandle(quick, tls_ ? &*tls_ : nullptr, bound, false, &ignored);
    if (killer == nullptr) return;
    const int fd = static_cast<int>(mysql_get_socket(killer));
    {
      StatementWatch watch(bound.ctx, [fd] { shutdown(fd, SHUT_RDWR); });
      const std::string kill = "KILL CONNECTION " + std::to_string(thread);
      (void)mysql_real_query(killer, kill.data(), kill.size());
    }
    mysql_close(killer);
  }

  // The rows of a row-at-a-time result. Read to their end, the session
  // is ready for the next statement; dropped before, the connection is
  // shut (so the library does not read the rest) and given up. Where the
  // server converts the TIMESTAMP values (SessionZone::AsksTheServer), the
  // rows are held until the result's end, bounded in bytes, for the
  // statement that asks it.
  class MariaRows final : public RowReader {
   public:
    MariaRows(MariaConn& conn, const StatementContext& ctx, MYSQL_RES* res, unsigned long thread, int fd,
              std::unique_ptr<StatementWatch> watch)
        : conn_(conn), ctx_(ctx), res_(res), thread_(thread), fd_(fd), watch_(std::move(watch)) {
      const unsigned n = mysql_num_fields(res_);
      MYSQL_FIELD* fields = mysql_fetch_fields(res_);
      const bool server = conn_.zone_.AsksTheServer();
      for (unsigned i = 0; i < n; ++i) {
        columns_.emplace_back(fields[i].name);
        kinds_.push_back(kindOf(fields[i]));
        const bool timestamp = fields[i].type == MYSQL_TYPE_TIMESTAMP;
        moments_.push_back(timestamp ? (server ? &serverMoment_ : &localMoment_) : nullptr);
        hold_ = hold_ || (timestamp && server);
      }
    }
    ~MariaRows() override {
      if (res_ != nullptr) giveUp();
      watch_->Finish();
    }
    bool Columns(std::vector<std::string>* names, std::string*) override {
      *names = columns_;
      return true;
    }
    bool Next(std::string* err) override {
      if (held_) {
        if (at_ < heldRows()) {
          ++at_;
          return true;
        }
        held_.reset();
        return false;
      }
      if (res_ == nullptr) return false;
      if (hold_) return holdAll(err) && Next(err);
      t_packetTooLarge = nullptr;
      row_ = mysql_fetch_row(res_);
      if (row_ != nullptr) return true;
      (void)end(err, nullptr);
      return false;
    }
    bool Scan(ValueRow* row, std::string* err) override {
      if (held_ && at_ > 0) {
        const size_t n = kinds_.size(), first = (at_ - 1) * n;
        row->clear();
        row->reserve(n);
        for (size_t i = 0; i < n; ++i) {
          const HeldValue& v = held_->values[first + i];
          const char* data = v.len == kNull ? nullptr : held_->data.data() + v.begin;
          row->push_back(valueOf(data, v.len == kNull ? 0 : v.len, kinds_[i], moments_[i]));
        }
        return true;
      }
      if (row_ == nullptr) {
        *err = "no row to scan";
        return false;
      }
      unsigned long* lengths = mysql_fetch_lengths(res_);
      row->clear();
      row->reserve(kinds_.size());
      for (size_t i = 0; i < kinds_.size(); ++i) row->push_back(valueOf(row_[i], lengths[i], kinds_[i], moments_[i]));
      return true;
    }
    bool RowPastLimit() const override { return pastLimit_; }

   private:
    static constexpr uint32_t kNull = UINT32_MAX;
    struct HeldValue {
      uint32_t begin, len;  // in data; len kNull: SQL NULL
    };
    struct Held {
      std::string data;
      std::vector<HeldValue> values;  // row after row
    };
    size_t heldRows() const { return kinds_.empty() ? 0 : held_->values.size() / kinds_.size(); }

    // The statement dropped before its end: killed, and the connection
    // shut and given up.
    void giveUp() {
      // A server that finds its client gone may still run the statement
      // to its end: it is killed first.
      conn_.killSession(thread_);
      shutdown(fd_, SHUT_RDWR);
      mysql_free_result(res_);
      res_ = nullptr;
      std::lock_guard lock(conn_.mu_);
      conn_.usable_ = false;
    }

    // The end of the rows, or a failure while they came: the result is
    // freed and the session made ready for the next statement, then
    // `then` runs in it, all under the watch, which ends here. False with
    // *err set on a failure.
    bool end(std::string* err, const std::function<bool(std::string*)>& then) {
      std::lock_guard lock(conn_.mu_);
      std::string failure;
      bool ok = mysql_errno(conn_.db_) == 0;
      if (!ok) {
        pastLimit_ = t_packetTooLarge == conn_.db_ && conn_.opts_.maxRowBytes != 0;
        conn_.fail(&failure);
        conn_.lost();
        if (pastLimit_) failure = "Error 2020: Got packet bigger than 'max_allowed_packet' bytes";
      }
      mysql_free_result(res_);
      res_ = nullptr;
      if (ok) ok = conn_.endResults(&failure);
      if (ok && then) ok = then(&failure);
      if (watch_->Finish()) {
        conn_.usable_ = false;
        *err = ctx_.Reason();
        return false;
      }
      if (!ok) *err = std::move(failure);
      return ok;
    }

    // Every row held, then the moments of their TIMESTAMP texts asked of
    // the server; false with *err set on a failure.
    bool holdAll(std::string* err) {
      const uint64_t bound = conn_.opts_.maxRowBytes != 0 ? conn_.opts_.maxRowBytes : kHeldBytes;
      auto held = std::make_unique<Held>();
      uint64_t bytes = 0;
      const size_t n = kinds_.size();
      for (;;) {
        t_packetTooLarge = nullptr;
        MYSQL_ROW row = mysql_fetch_row(res_);
        if (row == nullptr) break;
        unsigned long* lengths = mysql_fetch_lengths(res_);
        for (size_t i = 0; i < n; ++i) {
          bytes += sizeof(HeldValue) + (row[i] != nullptr ? lengths[i] : 0);
          if (row[i] == nullptr) {
            held->values.push_back({0, kNull});
            continue;
          }
          held->values.push_back({static_cast<uint32_t>(held->data.size()), static_cast<uint32_t>(lengths[i])});
          held->data.append(row[i], lengths[i]);
        }
        if (bytes > bound) {
          // Longer than a result the caller takes: it fails as a row past
          // the bound does.
          giveUp();
          pastLimit_ = true;
          *err = "mysql: a result of more than " + std::to_string(bound) +
                 " bytes is not held for the server to convert its TIMESTAMP values";
          return false;
        }
      }
      std::vector<std::string> texts;
      for (size_t i = 0; i < held->values.size(); ++i) {
        const HeldValue& v = held->values[i];
        if (moments_[i % n] != &serverMoment_ || v.len == kNull) continue;
        const std::string_view text(held->data.data() + v.begin, v.len);
        if (timestampSeconds(text)) texts.emplace_back(text.substr(0, 19));
      }
      std::sort(texts.begin(), texts.end());
      texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
      if (!end(err, [&](std::string* failure) { return askMoments(texts, failure); })) return false;
      held_ = std::move(held);
      at_ = 0;
      return true;
    }

    // UNIX_TIMESTAMP of each text in the session, kMomentsPerStatement at
    // a time (the session's lock held).
    bool askMoments(const std::vector<std::string>& texts, std::string* err) {
      for (size_t from = 0; from < texts.size(); from += kMomentsPerStatement) {
        const size_t to = std::min(texts.size(), from + kMomentsPerStatement);
        std::string sql = "SELECT ";
        for (size_t i = from; i < to; ++i) sql += (i > from ? ", UNIX_TIMESTAMP('" : "UNIX_TIMESTAMP('") + texts[i] + "')";
        MYSQL* db = conn_.db_;
        MYSQL_RES* res = nullptr;
        if (mysql_real_query(db, sql.data(), sql.size()) != 0 || (res = mysql_store_result(db)) == nullptr) {
          conn_.lost();
          return conn_.fail(err);
        }
        MYSQL_ROW row = mysql_fetch_row(res);
        const bool whole = row != nullptr && mysql_num_fields(res) == to - from;
        for (size_t i = from; whole && i < to; ++i) {
          const char* v = row[i - from];
          // A text the server gives no moment keeps its own.
          if (v == nullptr || !digits(v)) continue;
          serverMoments_[texts[i]] = std::strtoll(v, nullptr, 10);
        }
        mysql_free_result(res);
        if (!whole) {
          *err = "mysql: the server did not give the moments of the result's TIMESTAMP values";
          return false;
        }
      }
      return true;
    }

    MariaConn& conn_;
    const StatementContext& ctx_;
    MYSQL_RES* res_;
    const unsigned long thread_;
    const int fd_;
    std::unique_ptr<StatementWatch> watch_;
    std::vector<std::string> columns_;
    std::vector<ValueKind> kinds_;
    std::vector<const MomentOf*> moments_;
    std::map<std::string, int64_t, std::less<>> serverMoments_;
    const MomentOf localMoment_ = [this](std::string_view, int64_t local) -> std::optional<int64_t> {
      return conn_.zone_.ToUtc(local);
    };
    const MomentOf serverMoment_ = [this](std::string_view seconds, int64_t) -> std::optional<int64_t> {
      const auto it = serverMoments_.find(seconds);
      if (it == serverMoments_.end()) return std::nullopt;
      return it->second;
    };
    bool hold_ = false;
    std::unique_ptr<Held> held_;
    size_t at_ = 0;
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
    const std::string text = errorOf(db_);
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

extern "C" __attribute__((visibility("default"))) morvelin::sqldb::Conn* morvelin_mysql_connect_v3(
    const morvelin::sqldb::MySqlOptions* opts, const morvelin::sqldb::MySqlTlsOptions* tls,
    const morvelin::sqldb::StatementContext* ctx, morvelin::sqldb::DriverLogFn log, std::string* err) {
  using namespace morvelin::sqldb;
  const Bound bound(ctx != nullptr ? *ctx : StatementContext::Background(), opts->connectTimeoutSeconds);
  MYSQL* db = openHandle(*opts, tls, bound, true, err);
  if (db == nullptr) return nullptr;
  SessionZone zone;
  const int fd = static_cast<int>(mysql_get_socket(db));
  StatementWatch watch(bound.ctx, [fd] { shutdown(fd, SHUT_RDWR); });
  const bool ok = readSessionZone(db, &zone, err);
  const bool ended = watch.Finish();
  if (ended || !ok) {
    if (ended) *err = bound.Reason();
    mysql_close(db);
    return nullptr;
  }
  return new MariaConn(db, *opts, tls, zone, log);
}
