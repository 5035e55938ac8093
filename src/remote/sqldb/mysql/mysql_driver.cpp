// The MySQL connection on libmariadb; built into libmorvelin_mysql.so.
#include <errmsg.h>
#include <mysql.h>
// after mysql.h, whose types it uses
#include <ma_pvio.h>

#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "remote/sqldb/driver.h"
#include "remote/sqldb/mysql/client_errors.h"
#include "remote/sqldb/mysql/statement_zone.h"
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
  if (!watch.Refused().empty()) {
    *err = "mysql: " + watch.Refused();
    mysql_close(db);
    return nullptr;
  }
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

// The zone the server writes a session's TIMESTAMP values in, as the
// session names it. Only a fixed offset ("+05:30", "-8:00", "UTC") is
// converted here: the rules of a named zone, and of SYSTEM, are the
// server's own (its zone tables, loaded from the zone data of their day,
// or its host's), which the gateway's zone files need not share, so the
// server converts those (AsksTheServer).
class SessionZone {
 public:
  SessionZone() = default;
  // Of @@session.time_zone (null as the server may give it).
  static SessionZone Of(const char* zone) { return zone == nullptr ? SessionZone() : Named(zone); }
  static SessionZone Named(std::string_view name) {
    SessionZone z;
    z.name_ = std::string(name);
    if (name == "UTC") {
      z.server_ = false;
    } else if (auto fixed = offsetOf(name)) {
      z.server_ = false;
      z.offset_ = *fixed;
    }
    return z;
  }

  // Whether the session's TIMESTAMP texts are converted by the server
  // rather than here.
  bool AsksTheServer() const { return server_; }
  // The zone's name as the server gave it; none when it gave NULL.
  const std::optional<std::string>& Name() const { return name_; }

  // Seconds since the epoch of a wall-clock time of a fixed-offset zone
  // written as seconds since the epoch.
  int64_t ToUtc(int64_t local) const { return local - offset_; }

  // Whether the server writes TIMESTAMP values alike in both: one fixed
  // offset, or one name.
  bool Same(const SessionZone& o) const {
    if (!server_ && !o.server_) return offset_ == o.offset_;
    return server_ == o.server_ && name_ == o.name_;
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

  std::optional<std::string> name_;
  int64_t offset_ = 0;
  bool server_ = true;
};

// The moment (seconds since the epoch) of a TIMESTAMP's text, given the
// text to its seconds ("2024-02-29 13:45:30") and that wall-clock time as
// seconds since the epoch read as UTC; nullopt when there is none.
using MomentOf = std::function<std::optional<int64_t>(std::string_view seconds, int64_t local)>;

// The fields of a DATE, DATETIME or TIMESTAMP as the text protocol sends
// it ("2024-02-29", "2024-02-29 13:45:30.120") and the digits of its
// fraction (none, or 1 to 9); false for a text of any other form, a zero
// date and a date no calendar has (ALLOW_INVALID_DATES keeps
// "2024-02-30").
bool timeFields(std::string_view t, CivilTime* when, int* fractionDigits) {
  const size_t n = t.size();
  if (n != 10 && n != 19 && (n < 21 || n > 28)) return false;
  const auto digit = [&](size_t at) { return static_cast<unsigned>(t[at] - '0') <= 9; };
  const auto two = [&](size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
  if (!digit(0) || !digit(1) || !digit(2) || !digit(3) || t[4] != '-' || !digit(5) || !digit(6) ||
      t[7] != '-' || !digit(8) || !digit(9))
    return false;
  *when = CivilTime{.year = two(0) * 100 + two(2), .month = two(5), .day = two(8)};
  if (when->month < 1 || when->month > 12 || when->day < 1 ||
      when->day > DaysInMonth(when->year, when->month))
    return false;
  *fractionDigits = 0;
  if (n == 10) return true;
  if (t[10] != ' ' || !digit(11) || !digit(12) || t[13] != ':' || !digit(14) || !digit(15) || t[16] != ':' ||
      !digit(17) || !digit(18))
    return false;
  when->hour = two(11);
  when->minute = two(14);
  when->second = two(17);
  if (n == 19) return true;
  if (t[19] != '.') return false;
  uint32_t nanos = 0;
  for (size_t i = 20; i < n; ++i) {
    if (!digit(i)) return false;
    nanos = nanos * 10 + static_cast<uint32_t>(t[i] - '0');
  }
  for (size_t i = n - 20; i < 9; ++i) nanos *= 10;
  when->nanos = nanos;
  *fractionDigits = static_cast<int>(n - 20);
  return true;
}

// A DATE, DATETIME or TIMESTAMP text (as timeFields takes it) in RFC 3339
// into *out, with the fraction digits of the column's precision: a
// TIMESTAMP (`moment` set), which the server writes in the session's zone,
// in UTC; the others as they are. False, *out untouched, for a text that
// is no time, as timeFields says, and for a TIMESTAMP without a moment.
bool rfc3339(std::string_view t, const MomentOf* moment, std::string* out) {
  CivilTime when;
  int fractionDigits = 0;
  if (!timeFields(t, &when, &fractionDigits)) return false;
  if (moment == nullptr) {
    // The fields written back are the text's own digits: the text as it
    // stands, with a T for its space (or midnight after a date) and Z.
    const size_t n = t.size() == 10 ? 20 : t.size() + 1;
    out->resize(n);
    char* p = out->data();
    std::memcpy(p, t.data(), 10);
    p[10] = 'T';
    if (t.size() == 10)
      std::memcpy(p + 11, "00:00:00", 8);
    else
      std::memcpy(p + 11, t.data() + 11, t.size() - 11);
    p[n - 1] = 'Z';
    return true;
  }
  const auto utc = (*moment)(t.substr(0, std::min<size_t>(t.size(), 19)), UnixFromCivil(when));
  if (!utc) return false;
  *out = Rfc3339(CivilFromUnix(*utc, when.nanos), Fraction{fractionDigits, false}, Zone::Utc());
  return true;
}

// The seconds part of a TIMESTAMP's text that rfc3339 takes as a time,
// the one text that goes back to the server: digits and separators only.
bool timestampSeconds(std::string_view t) {
  CivilTime when;
  int fractionDigits = 0;
  return t.size() >= 19 && timeFields(t, &when, &fractionDigits);
}

// The wall-clock time of a TIMESTAMP's text to its seconds (as
// timestampSeconds takes it) as seconds since the epoch read as UTC.
int64_t localSeconds(const std::array<char, 19>& t) {
  const auto number = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  return UnixFromCivil(CivilTime{.year = number(0, 4), .month = number(5, 2), .day = number(8, 2),
                                 .hour = number(11, 2), .minute = number(14, 2), .second = number(17, 2)});
}

// The moment a server's answer to UNIX_TIMESTAMP gives the wall-clock time
// of a TIMESTAMP (its text to the seconds, as timestampSeconds takes it);
// none where the answer cannot be its moment: NULL, anything but a whole
// number of seconds, one outside TIMESTAMP's range (1 to 2^32 - 1, the
// widest any server keeps), or one farther from that wall-clock time read
// as UTC than a zone's offset ever is. A statement given no moment for a
// text fails: only a text no calendar has (a zero date, a date kept under
// ALLOW_INVALID_DATES) keeps its own form, and it is never asked.
constexpr int64_t kLatestTimestamp = (int64_t{1} << 32) - 1;
constexpr int64_t kFarthestOffset = 26 * 3600;
std::optional<int64_t> answeredMoment(std::string_view wall, const char* answer, size_t len) {
  CivilTime when;
  int fractionDigits = 0;
  if (answer == nullptr || wall.size() != 19 || !timeFields(wall, &when, &fractionDigits)) return std::nullopt;
  const std::string_view text(answer, len);
  // Ten digits hold every second of the range.
  if (text.size() > 10 || !digits(text)) return std::nullopt;
  int64_t at = 0;
  for (char c : text) at = at * 10 + (c - '0');
  if (at < 1 || at > kLatestTimestamp) return std::nullopt;
  const int64_t local = UnixFromCivil(when);
  if (at - local > kFarthestOffset || local - at > kFarthestOffset) return std::nullopt;
  return at;
}

// The value of a column's text into *v, whose room is kept; `moment`: the
// session's, for a TIMESTAMP column.
void valueInto(Value* v, const char* data, unsigned long len, ValueKind kind, const MomentOf* moment) {
  if (data == nullptr) {
    v->kind = ValueKind::Null;
    v->text.clear();
    return;
  }
  const std::string_view text(data, len);
  v->kind = kind;
  switch (kind) {
    case ValueKind::Bool:
      v->text = text.find_first_not_of('\0') != std::string_view::npos ? "true" : "false";
      return;
    case ValueKind::Time:
      if (rfc3339(text, moment, &v->text)) return;
      v->kind = ValueKind::Text;
      break;
    default:
      break;
  }
  v->text.assign(text);
}

// What tells one server apart from another at the same address, and one
// life of it from the next: its host's name, its data folder, its host's
// zone (none of which a restart need change) and its start, the time less
// its uptime (both of the statement's one clock, so always the same second
// for one life). `life`: whether the server said its start; what a server
// said of its zones is kept only then.
struct ServerIdentity {
  std::string text;
  bool life = false;
  bool operator==(const ServerIdentity& o) const { return text == o.text && life == o.life; }
};

// The session's zone as the server has it after login, what it reports of
// the session's variables (`tracked`: its session_track_system_variables;
// none on a server that has no such variable: MariaDB before 10.2, MySQL
// before 5.7), and the server's identity; false with *err set when they
// cannot be read. A server that keeps no status table of that name (MySQL 8
// keeps it elsewhere) says no start.
bool readSessionZone(MYSQL* db, SessionZone* zone, std::optional<std::string>* tracked, ServerIdentity* server,
                     std::string* err) {
  static constexpr std::string_view kStart =
      ", UNIX_TIMESTAMP() - (SELECT CAST(VARIABLE_VALUE AS SIGNED) FROM information_schema.GLOBAL_STATUS WHERE "
      "VARIABLE_NAME = 'UPTIME')";
  // What the server refuses of the question (below the client's codes) is
  // left out, the variable first where the server does not know it.
  bool withTracked = true, withStart = true;
  for (;;) {
    std::string sql = "SELECT @@session.time_zone, @@hostname, @@datadir, @@system_time_zone";
    if (withStart) sql += kStart;
    if (withTracked) sql += ", @@session.session_track_system_variables";
    if (mysql_real_query(db, sql.data(), sql.size()) == 0) break;
    const unsigned code = mysql_errno(db);
    if (code >= 2000 || (!withTracked && !withStart)) {
      *err = errorOf(db);
      return false;
    }
    if (withTracked && (code == 1193 /* unknown system variable */ || !withStart)) {
      withTracked = false;
    } else {
      withStart = false;
    }
  }
  MYSQL_RES* res = mysql_store_result(db);
  if (res == nullptr) {
    *err = errorOf(db);
    return false;
  }
  MYSQL_ROW row = mysql_fetch_row(res);
  const unsigned want = 4 + (withStart ? 1 : 0) + (withTracked ? 1 : 0);
  if (row == nullptr || mysql_num_fields(res) != want) {
    mysql_free_result(res);
    *err = "mysql: the server did not say its session's time zone";
    return false;
  }
  *zone = SessionZone::Of(row[0]);
  unsigned long* lengths = mysql_fetch_lengths(res);
  tracked->reset();
  if (withTracked) *tracked = row[want - 1] == nullptr ? std::string() : std::string(row[want - 1], lengths[want - 1]);
  *server = ServerIdentity();
  const unsigned identity = 4 + (withStart ? 1 : 0);
  for (unsigned i = 1; i < identity; ++i) {
    // NULL apart from any text.
    if (row[i] == nullptr)
      server->text.push_back('\x01');
    else
      server->text.append(row[i], lengths[i]);
    server->text.push_back('\0');
  }
  server->life = withStart && row[1] != nullptr && row[2] != nullptr && row[4] != nullptr && digits(row[4]);
  mysql_free_result(res);
  return true;
}

// How many TIMESTAMP texts one statement asks the server about.
constexpr size_t kMomentsPerStatement = 1000;
// Where the server converts a result's TIMESTAMP values, the rows read
// ahead of their conversion: a batch closes once it holds this many bytes
// (the row that passes it included) or kBatchTexts distinct texts.
constexpr uint64_t kBatchBytes = 1 << 20;
constexpr size_t kBatchTexts = 8192;

// An hour of wall-clock times ("2024-02-29 13") and what the server says
// of it: whether one offset holds all through it, and then the moment of a
// time of it less that time read as UTC.
struct HourShift {
  std::array<char, 13> hour;
  int64_t shift;
  bool uniform;
  bool operator<(const HourShift& o) const { return std::memcmp(hour.data(), o.hour.data(), hour.size()) < 0; }
  bool operator==(const HourShift& o) const { return std::memcmp(hour.data(), o.hour.data(), hour.size()) == 0; }
};
// The hours asked with each hour a batch needs, on either side of it, when
// it needs at most kHoursAroundFew; the most a statement keeps; the fewest
// texts of an hour for the hour to be asked rather than each text.
constexpr int64_t kHoursAround = 2;
constexpr size_t kHoursAroundFew = 8;
constexpr size_t kHoursKept = 4096;
constexpr size_t kTextsOfAnHour = 8;
// The times of an hour asked to take it at one offset: the first second of
// each of its minutes, and its last second.
constexpr size_t kHourProbes = 61;

// The texts of the failures of a statement whose TIMESTAMP values cannot
// be told.
constexpr const char* kZoneChanged =
    "mysql: the session's time zone changed while the statement ran, so its TIMESTAMP values cannot be told; set "
    "time_zone in a statement of its own";
constexpr const char* kStateChanged =
    "mysql: the session's variables changed while the statement ran and the server did not say which, so its "
    "TIMESTAMP values cannot be told; set time_zone in a statement of its own";
constexpr const char* kNoMoments = "mysql: the server did not give the moments of the result's TIMESTAMP values";
std::string unclearZone(const std::string& why) {
  return "mysql: the time zone of the statement's TIMESTAMP values cannot be told: " + why +
         "; set time_zone in a statement of its own";
}

// A text as a hexadecimal literal (X'2b30393a3030'): the same text in
// every sql_mode and character set.
std::string hexLiteral(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "X'";
  for (unsigned char c : text) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  out += '\'';
  return out;
}

// A failure that says the server's connection was lost or closed.
bool lostCode(unsigned code) {
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_SERVER_LOST_EXTENDED ||
         code == 4031 /* the server's idle cut */ || code == 1927 /* the connection killed */;
}

// A TIMESTAMP's text to its seconds ("2024-02-29 13:45:30") and the moment
// the server gives it.
struct Moment {
  std::array<char, 19> text;
  int64_t at;
  bool known;
  bool operator<(const Moment& o) const { return std::memcmp(text.data(), o.text.data(), text.size()) < 0; }
  bool operator==(const Moment& o) const { return std::memcmp(text.data(), o.text.data(), text.size()) == 0; }
};

// What servers said of their zones, kept for the process so that the next
// statements' values, on any connection to the same server, need no zone
// session: per (server, zone), the hours asked and the values asked one by
// one, for kKeptSeconds from the first of them, within kKeptBytes in all (a
// year of hours of a zone takes about 274 KiB), the oldest zones let go
// first. Its lock is taken for a lookup or an addition, never over a round
// trip.
class KeptZones {
 public:
  static constexpr auto kKeptSeconds = std::chrono::seconds(600);
  static constexpr size_t kKeptBytes = 8 << 20;

  static KeptZones& Get() {
    // Never destroyed: a connection may convert while the process exits.
    static KeptZones* const kept = new KeptZones;
    return *kept;
  }

  // Those of `wanted` (in order, distinct) kept for `key`, in order.
  std::vector<HourShift> Find(const std::string& key, const std::vector<HourShift>& wanted) {
    std::lock_guard lock(mu_);
    const auto it = live(key);
    return it == zones_.end() ? std::vector<HourShift>() : found(it->second.hours, wanted);
  }
  std::vector<Moment> Find(const std::string& key, const std::vector<Moment>& wanted) {
    std::lock_guard lock(mu_);
    const auto it = live(key);
    return it == zones_.end() ? std::vector<Moment>() : found(it->second.moments, wanted);
  }

  // Adds what the server said of `learned` (in order, distinct) for `key`.
  void Keep(const std::string& key, const std::vector<HourShift>& learned) {
    keep(key, [&](Zone& z) { merge(&z.hours, learned); });
  }
  void Keep(const std::string& key, const std::vector<Moment>& learned) {
    keep(key, [&](Zone& z) { merge(&z.moments, learned); });
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Zone {
    std::vector<HourShift> hours;
    std::vector<Moment> moments;
    Clock::time_point born;
  };
  using Zones = std::map<std::string, Zone, std::less<>>;

  template <class T>
  static std::vector<T> found(const std::vector<T>& kept, const std::vector<T>& wanted) {
    std::vector<T> out;
    for (const T& w : wanted) {
      const auto at = std::lower_bound(kept.begin(), kept.end(), w);
      if (at != kept.end() && *at == w) out.push_back(*at);
    }
    return out;
  }
  template <class T>
  static void merge(std::vector<T>* into, const std::vector<T>& learned) {
    const size_t old = into->size();
    into->insert(into->end(), learned.begin(), learned.end());
    std::inplace_merge(into->begin(), into->begin() + static_cast<std::ptrdiff_t>(old), into->end());
    into->erase(std::unique(into->begin(), into->end()), into->end());
  }
  template <class F>
  void keep(const std::string& key, const F& add) {
    std::lock_guard lock(mu_);
    auto it = live(key);
    if (it == zones_.end()) {
      it = zones_.emplace(key, Zone{{}, {}, Clock::now()}).first;
    } else {
      bytes_ -= bytesOf(it->first, it->second);
    }
    add(it->second);
    bytes_ += bytesOf(it->first, it->second);
    while (bytes_ > kKeptBytes) {
      auto oldest = zones_.end();
      for (auto z = zones_.begin(); z != zones_.end(); ++z)
        if (z != it && (oldest == zones_.end() || z->second.born < oldest->second.born)) oldest = z;
      // This zone alone past the bound starts again.
      if (oldest == zones_.end()) oldest = it;
      bytes_ -= bytesOf(oldest->first, oldest->second);
      const bool self = oldest == it;
      zones_.erase(oldest);
      if (self) break;
    }
  }
  static size_t bytesOf(const std::string& key, const Zone& z) {
    return key.capacity() + sizeof(Zone) + 64 + z.hours.capacity() * sizeof(HourShift) +
           z.moments.capacity() * sizeof(Moment);
  }
  // The zone of `key`, let go once past its time.
  Zones::iterator live(const std::string& key) {
    auto it = zones_.find(key);
    if (it != zones_.end() && Clock::now() - it->second.born >= kKeptSeconds) {
      bytes_ -= bytesOf(it->first, it->second);
      zones_.erase(it);
      return zones_.end();
    }
    return it;
  }

  std::mutex mu_;
  Zones zones_;
  size_t bytes_ = 0;
};


class MariaConn final : public Conn {
 public:
  MariaConn(MYSQL* db, const MySqlOptions& opts, const MySqlTlsOptions* tls, SessionZone zone,
            std::optional<std::string> tracked, ServerIdentity server, DriverLogFn log)
      : db_(db), opts_(opts), zone_(zone), tracked_(std::move(tracked)), server_(std::move(server)), log_(log) {
    if (tls != nullptr) tls_ = *tls;
  }
  ~MariaConn() override {
    if (zoneSession_ != nullptr) mysql_close(zoneSession_);
    mysql_close(db_);
  }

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
    if (!watch.Refused().empty()) {
      *err = "mysql: " + watch.Refused();
      return false;
    }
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
    const StatementZone own = zoneOf(sql);
    reports_ = {};
    if (mysql_real_query(db_, sql.data(), sql.size()) != 0) return fail(err);
    noteSessionState();
    if (MYSQL_RES* res = mysql_store_result(db_)) {
      mysql_free_result(res);
      noteEndOfRows();
    } else if (mysql_field_count(db_) != 0) {
      // The set's rows failed as they came.
      lost();
      return fail(err);
    }
    if (affected != nullptr) *affected = static_cast<int64_t>(mysql_affected_rows(db_));
    if (!endResults(err)) return false;
    (void)settle(own, false);
    return true;
  }

  bool Query(const std::string& sql, Rows* rows, std::string* err) override {
    std::lock_guard lock(mu_);
    const StatementZone own = zoneOf(sql);
    reports_ = {};
    if (mysql_real_query(db_, sql.data(), sql.size()) != 0) return fail(err);
    MYSQL_RES* res = mysql_store_result(db_);
    if (res == nullptr) {
      if (mysql_field_count(db_) != 0) {
        lost();
        return fail(err);
      }
      noteSessionState();
      if (!endResults(err)) return false;
      (void)settle(own, false);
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
    noteEndOfRows();
    if (!endResults(err)) {
      rows->columns.clear();
      rows->values.clear();
      return false;
    }
    (void)settle(own, false);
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
    // The zone its TIMESTAMP values come in: the one its own text names,
    // else the session's.
    StatementZone own = zoneOf(sql);
    const SessionZone zone = own.kind == StatementZone::Kind::Own ? SessionZone::Named(own.zone) : zone_;
    reports_ = {};
    auto watch = std::make_unique<StatementWatch>(ctx, [this, thread, fd] {
      killSession(thread);
      shutdown(fd, SHUT_RDWR);
    });
    // Nothing would end the statement in time: it does not run.
    if (!watch->Refused().empty()) {
      *err = "mysql: " + watch->Refused();
      return nullptr;
    }
    bool ok = mysql_real_query(db_, sql.data(), sql.size()) == 0;
    MYSQL_RES* res = nullptr;
    if (ok) {
      res = mysql_use_result(db_);
      ok = res != nullptr || mysql_field_count(db_) == 0;
      if (ok && res == nullptr) noteSessionState();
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
        if (ok) (void)settle(own, false);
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
    return std::make_unique<MariaRows>(*this, ctx, res, thread, fd, std::move(watch), std::move(own), zone);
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
  // failure leaves the shut socket to end it. The killer must have reached
  // the statement's server in the same life (an address behind a balancer
  // may lead to another server, where the same number names some other
  // session): elsewhere it kills nothing.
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
      SessionZone zone;
      std::optional<std::string> tracked;
      ServerIdentity reached;
      // Without a watch the shut socket alone ends the statement.
      if (watch.Refused().empty() && readSessionZone(killer, &zone, &tracked, &reached, &ignored) && reached == server_) {
        const std::string kill = "KILL CONNECTION " + std::to_string(thread);
        (void)mysql_real_query(killer, kill.data(), kill.size());
      }
    }
    mysql_close(killer);
  }

  // The rows of a row-at-a-time result. Read to their end, the session
  // is ready for the next statement; dropped before, the connection is
  // shut (so the library does not read the rest) and given up. Each
  // TIMESTAMP value is converted by the zone the statement names for
  // itself, else by the session's zone as it was when the statement began;
  // a statement during which the server says the session's zone changed
  // fails at its end, as its values cannot be told. Where the server
  // converts them (SessionZone::AsksTheServer), the rows are read ahead:
  // the whole result where it has no more rows than the caller takes
  // (MySqlOptions::maxRows) and its JSON takes no more than holdBytes() at
  // least (leastJson), whose distinct texts the statement's own session
  // converts once the statement is over; else in batches, the first of
  // holdBytes() or of one row more than the caller takes, whichever ends
  // first, and the others of at most kBatchBytes, whose texts the zone
  // session converts before the batch is handed on, the last one's the
  // statement's own session. A result whose rows take more JSON than the
  // caller takes (MySqlOptions::maxResultBytes), within the rows it takes,
  // fails as a row past the bound does, before any second session.
  class MariaRows final : public RowReader {
   public:
    MariaRows(MariaConn& conn, const StatementContext& ctx, MYSQL_RES* res, unsigned long thread, int fd,
              std::unique_ptr<StatementWatch> watch, StatementZone own, SessionZone zone)
        : conn_(conn),
          ctx_(ctx),
          res_(res),
          thread_(thread),
          fd_(fd),
          watch_(std::move(watch)),
          own_(std::move(own)),
          zone_(std::move(zone)) {
      const unsigned n = mysql_num_fields(res_);
      MYSQL_FIELD* fields = mysql_fetch_fields(res_);
      // A statement whose zone cannot be told fails at its first
      // TIMESTAMP value, read one row at a time until then.
      const bool server = zone_.AsksTheServer() && own_.kind != StatementZone::Kind::Unclear;
      for (unsigned i = 0; i < n; ++i) {
        columns_.emplace_back(fields[i].name);
        kinds_.push_back(kindOf(fields[i]));
        const bool timestamp = fields[i].type == MYSQL_TYPE_TIMESTAMP;
        if (timestamp) stamps_.push_back(i);
        moments_.push_back(timestamp ? (server ? &serverMoment_ : &localMoment_) : nullptr);
        batched_ = batched_ || (timestamp && server);
      }
      // A row's JSON holds the last column of each name (a later one
      // replaces an earlier one).
      std::set<std::string_view> later;
      counted_.assign(n, false);
      for (unsigned i = n; i-- > 0;) counted_[i] = later.insert(columns_[i]).second;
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
      if (batched_) {
        if (at_ < batchRows_) {
          ++at_;
          // The rows handed on before this one let their bytes go.
          while (freed_ < rowChunks_[at_ - 1]) {
            chunkBytes_ -= chunks_[freed_].capacity();
            std::string().swap(chunks_[freed_++]);
          }
          return true;
        }
        if (cut_) {
          releaseBatch();
          *err = "mysql: the result has more rows than the " + std::to_string(conn_.opts_.maxRows) +
                 " the caller takes";
          return false;
        }
        if (res_ == nullptr || !readBatch(err) || batchRows_ == 0) {
          releaseBatch();
          return false;
        }
        at_ = 1;
        return true;
      }
      if (res_ == nullptr) return false;
      t_packetTooLarge = nullptr;
      row_ = mysql_fetch_row(res_);
      if (row_ != nullptr) {
        for (size_t i : stamps_) converted_ = converted_ || row_[i] != nullptr;
        if (converted_ && own_.kind == StatementZone::Kind::Unclear) {
          // The statement is then given up, as rows left unread are.
          *err = unclearZone(own_.why);
          row_ = nullptr;
          return false;
        }
        return true;
      }
      (void)end(err);
      return false;
    }
    bool Scan(ValueRow* row, std::string* err) override {
      if (batched_) {
        if (at_ == 0 || at_ > batchRows_) {
          *err = "no row to scan";
          return false;
        }
        const size_t n = kinds_.size(), first = (at_ - 1) * n;
        row->resize(n);
        for (size_t i = 0; i < n; ++i) {
          const HeldValue& v = values_[first + i];
          const char* data = v.len == kNull ? nullptr : chunks_[v.chunk].data() + v.begin;
          valueInto(&(*row)[i], data, v.len == kNull ? 0 : v.len, kinds_[i], moments_[i]);
        }
        return true;
      }
      if (row_ == nullptr) {
        *err = "no row to scan";
        return false;
      }
      unsigned long* lengths = mysql_fetch_lengths(res_);
      row->resize(kinds_.size());
      for (size_t i = 0; i < kinds_.size(); ++i)
        valueInto(&(*row)[i], row_[i], lengths[i], kinds_[i], moments_[i]);
      return true;
    }
    bool RowPastLimit() const override { return pastLimit_; }

   private:
    static constexpr uint32_t kNull = UINT32_MAX;
    struct HeldValue {
      uint32_t chunk;
      uint32_t begin;
      uint32_t len;  // kNull: SQL NULL
    };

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
    // freed and the session made ready for the next statement, under the
    // watch, which ends here. False with *err set on a failure.
    bool end(std::string* err) {
      std::lock_guard lock(conn_.mu_);
      std::string failure;
      bool ok = mysql_errno(conn_.db_) == 0;
      if (!ok) {
        pastLimit_ = t_packetTooLarge == conn_.db_ && conn_.opts_.maxRowBytes != 0;
        conn_.fail(&failure);
        conn_.lost();
        if (pastLimit_) failure = "Error 2020: Got packet bigger than 'max_allowed_packet' bytes";
      }
      if (ok) conn_.noteEndOfRows();
      mysql_free_result(res_);
      res_ = nullptr;
      if (ok) ok = conn_.endResults(&failure);
      // What the server said of the session's variables while it ran: a
      // change of the zone, or a mark the statement's own clause does not
      // account for, fails a statement that gave TIMESTAMP values.
      if (ok) {
        const Change change = conn_.settle(own_, converted_);
        if (converted_ && change != Change::None) {
          ok = false;
          failure = change == Change::Zone ? kZoneChanged : kStateChanged;
        }
      }
      // With the statement over, its own session is asked what it is now
      // and the last rows' TIMESTAMP texts, in one round trip (the one the
      // statement names for itself set for this question alone): what it
      // answers is used, and kept, only once its zone is the values' and
      // its reports still name time_zone where they did (confirmSession).
      // Code within the statement (a stored function or procedure) may have
      // moved the zone where the server reports nothing.
      if (ok && converted_) {
        const bool mine = own_.kind == StatementZone::Kind::Own;
        const std::string prefix =
            mine ? "SET STATEMENT time_zone = " + hexLiteral(*zone_.Name()) + " FOR " : std::string();
        MYSQL* db = conn_.db_;
        const ZoneSession session = [db](std::string*) { return db; };
        // Under the statement's own zone the question's zone is that one,
        // as the server sets it for the question: only the reports tell.
        const SessionZone* values = mine ? nullptr : &zone_;
        Confirmation confirm;
        confirm.columns = conn_.tracked_ ? 2 : 1;
        confirm.check = [this, values](MYSQL_ROW row, const unsigned long* lengths, std::string* why) {
          std::optional<std::string_view> tracked;
          if (conn_.tracked_)
            tracked = row[1] == nullptr ? std::string_view() : std::string_view(row[1], lengths[1]);
          return conn_.confirmSession(row[0], tracked, values, why);
        };
        ok = convert(session, prefix, conn_.keptKey(zone_), &texts_, &hours_, &failure, &confirm);
        std::vector<std::optional<int64_t>> none;
        if (ok && !confirm.done) ok = ask(session, prefix, {}, &none, &failure, &confirm);
        if (!ok) conn_.lost();
      }
      if (watch_->Finish()) {
        conn_.usable_ = false;
        *err = ctx_.Reason();
        return false;
      }
      if (!ok) *err = std::move(failure);
      return ok;
    }

    // The texts distinct and in order, of which the first `sorted` were
    // already; how many there are.
    size_t distinctTexts(size_t sorted) {
      const auto middle = texts_.begin() + static_cast<std::ptrdiff_t>(sorted);
      std::sort(middle, texts_.end());
      std::inplace_merge(texts_.begin(), middle, texts_.end());
      texts_.erase(std::unique(texts_.begin(), texts_.end()), texts_.end());
      return texts_.size();
    }

    // What the batch holds, in bytes.
    uint64_t heldBytes() const {
      return chunkBytes_ + chunks_.capacity() * sizeof(std::string) + rowChunks_.capacity() * sizeof(uint32_t) +
             values_.capacity() * sizeof(HeldValue) + texts_.capacity() * sizeof(Moment) +
             hours_.capacity() * sizeof(HourShift);
    }
    // A value's bytes into the batch's last chunk, or a new one.
    HeldValue hold(const char* data, unsigned long len) {
      if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < len) {
        chunks_.emplace_back();
        chunks_.back().reserve(std::max<size_t>(kChunkBytes, len));
        chunkBytes_ += chunks_.back().capacity();
      }
      std::string& chunk = chunks_.back();
      const HeldValue v{static_cast<uint32_t>(chunks_.size() - 1), static_cast<uint32_t>(chunk.size()),
                        static_cast<uint32_t>(len)};
      chunk.append(data, len);
      return v;
    }
    void releaseBatch() {
      chunks_ = std::vector<std::string>();
      rowChunks_ = std::vector<uint32_t>();
      chunkBytes_ = 0;
      freed_ = 0;
      values_ = std::vector<HeldValue>();
      texts_ = std::vector<Moment>();
      batchRows_ = at_ = 0;
    }

    // The next rows, up to a batch's bound, with the moments of their
    // TIMESTAMP texts as the server gives them; at the result's end the
    // statement is ended first. False with *err set on a failure.
    bool readBatch(std::string* err) {
      // What the last batch held is let go: each counts its own.
      releaseBatch();
      const size_t n = kinds_.size();
      const uint64_t maxRows = conn_.opts_.maxRows, maxBytes = conn_.opts_.maxResultBytes;
      size_t sorted = 0;  // texts_[0, sorted) distinct and in order
      // Of the first batch: the JSON its rows take at least, and that of
      // those the caller takes.
      uint64_t least = 0, leastTaken = 0;
      bool ended = false;
      while (!ended) {
        t_packetTooLarge = nullptr;
        MYSQL_ROW row = mysql_fetch_row(res_);
        if (row == nullptr) {
          ended = true;
          break;
        }
        unsigned long* lengths = mysql_fetch_lengths(res_);
        rowChunks_.push_back(chunks_.empty() ? 0 : static_cast<uint32_t>(chunks_.size() - 1));
        uint64_t rowLeast = kLeastOfARow;
        for (size_t i = 0; i < n; ++i) {
          if (counted_[i]) rowLeast += leastJson(row[i] == nullptr, lengths[i]);
          if (row[i] == nullptr) {
            values_.push_back({0, 0, kNull});
            continue;
          }
          values_.push_back(hold(row[i], lengths[i]));
          converted_ = converted_ || moments_[i] != nullptr;
          const std::string_view text(row[i], lengths[i]);
          if (moments_[i] == &serverMoment_ && timestampSeconds(text)) {
            Moment m{};
            std::copy_n(text.data(), m.text.size(), m.text.begin());
            texts_.push_back(m);
          }
        }
        ++batchRows_;
        if (texts_.size() - sorted >= kBatchTexts / 4) sorted = distinctTexts(sorted);
        if (!holding_) {
          if (sorted >= kBatchTexts || heldBytes() >= kBatchBytes) break;
          continue;
        }
        least += rowLeast;
        if (maxRows == 0 || batchRows_ <= maxRows) leastTaken += rowLeast;
        if (maxBytes != 0 && leastTaken > maxBytes) return pastTheBound(maxBytes, err);
        // A row past those the caller takes ends it: the caller stops there.
        if ((maxRows != 0 && batchRows_ > maxRows) || least > holdBytes() ||
            heldBytes() > kHeldPerLeastByte * holdBytes())
          break;
      }
      const bool first = holding_;
      holding_ = false;
      distinctTexts(sorted);
      // At the end the statement's own session converts them (end), else
      // the zone session.
      if (ended) return end(err);
      if (texts_.empty() || conn_.momentsOf(zone_, ctx_, &texts_, &hours_, err)) return true;
      // A first batch of more rows than the caller takes holds all that
      // the caller reads of the result: where no second session converts it
      // (an account allowed one connection), the rest is read past and the
      // statement's own session converts it, and no row comes after it. The
      // rest read past is bounded (kReadPastRowsPerTaken times the rows the
      // caller takes, kReadPastBytesPerTaken times its bytes): a longer
      // result fails as it would have, with why no second session converts
      // it, rather than have the server send it whole.
      if (!first || maxRows == 0 || batchRows_ <= maxRows || ctx_.Done()) return false;
      const unsigned fields = mysql_num_fields(res_);
      uint64_t pastRows = 0, pastBytes = 0;
      while (mysql_fetch_row(res_) != nullptr) {
        const unsigned long* lengths = mysql_fetch_lengths(res_);
        for (unsigned i = 0; lengths != nullptr && i < fields; ++i) pastBytes += lengths[i];
        if (++pastRows > kReadPastRowsPerTaken * maxRows ||
            (maxBytes != 0 && pastBytes > kReadPastBytesPerTaken * maxBytes) || ctx_.Done())
          return false;
      }
      err->clear();
      cut_ = true;
      return end(err);
    }
    // The first batch is the whole result where the result ends within the
    // rows the caller takes, and its JSON within the caller's bounds of a
    // row and of a result and within a batch's bound of bytes, at least;
    // else it ends at the first row past the caller's, or at the row whose
    // JSON passes those bounds. What it holds besides the values' bytes
    // (each value's place, a row's first chunk, a TIMESTAMP's text and
    // moment, the room a chunk has left, the room of vectors that grow)
    // takes at most five and a half times that JSON; more is held only for
    // columns of one name.
    uint64_t holdBytes() const {
      return std::max({kBatchBytes, conn_.opts_.maxRowBytes, conn_.opts_.maxResultBytes});
    }
    static constexpr uint64_t kHeldPerLeastByte = 6;
    // How much more than the caller takes is read past, at most, to end a
    // result that no second session can convert (readBatch).
    static constexpr uint64_t kReadPastRowsPerTaken = 9;
    static constexpr uint64_t kReadPastBytesPerTaken = 10;
    // The JSON a row and a value take at least, as the caller writes a row
    // (an object of the last column of each name, each "name":value, a text
    // quoted, a number as its digits, null): the braces and commas, and the
    // quotes and colon of a name; a value's own bytes, and null.
    static constexpr uint64_t kLeastOfARow = 1;
    static uint64_t leastJson(bool null, unsigned long len) {
      return 4 + (null ? 4 : std::max<uint64_t>(len, 1));
    }
    // The statement refused as a row past the caller's bound is, with what
    // the batch held let go.
    bool pastTheBound(uint64_t maxBytes, std::string* err) {
      releaseBatch();
      pastLimit_ = true;
      *err = "mysql: the result's values take more than the " + std::to_string(maxBytes) +
             " bytes the caller takes";
      return false;
    }

    MariaConn& conn_;
    const StatementContext& ctx_;
    MYSQL_RES* res_;
    const unsigned long thread_;
    const int fd_;
    std::unique_ptr<StatementWatch> watch_;
    const StatementZone own_;
    const SessionZone zone_;
    std::vector<std::string> columns_;
    // Whether a column's value is in the row's JSON: the last of its name.
    std::vector<bool> counted_;
    std::vector<ValueKind> kinds_;
    // The TIMESTAMP columns, and whether a value of them was read.
    std::vector<size_t> stamps_;
    bool converted_ = false;
    std::vector<const MomentOf*> moments_;
    const MomentOf localMoment_ = [this](std::string_view, int64_t local) -> std::optional<int64_t> {
      return zone_.ToUtc(local);
    };
    const MomentOf serverMoment_ = [this](std::string_view seconds, int64_t) -> std::optional<int64_t> {
      if (seconds.size() != 19) return std::nullopt;
      Moment key{};
      std::copy_n(seconds.data(), key.text.size(), key.text.begin());
      const auto it = std::lower_bound(texts_.begin(), texts_.end(), key);
      if (it == texts_.end() || !(*it == key) || !it->known) return std::nullopt;
      return it->at;
    };
    bool batched_ = false;
    // Whether the batch read is the first, held to the result's end; and
    // whether the rows after it were read past (readBatch).
    bool holding_ = true;
    bool cut_ = false;
    // The batch: its values' bytes in chunks of kChunkBytes at least, the
    // first chunk of each row (those of the rows handed on are let go, so
    // that the batch shrinks as its reader's copy grows), the capacity of
    // the chunks kept and how many are let go, its values row after row,
    // and its distinct TIMESTAMP texts in order with their moments.
    static constexpr size_t kChunkBytes = 256 << 10;
    std::vector<std::string> chunks_;
    std::vector<uint32_t> rowChunks_;
    uint64_t chunkBytes_ = 0;
    uint32_t freed_ = 0;
    std::vector<HeldValue> values_;
    std::vector<Moment> texts_;
    // What the server said of the hours of the statement's texts so far.
    std::vector<HourShift> hours_;
    size_t batchRows_ = 0, at_ = 0;
    MYSQL_ROW row_ = nullptr;
    bool pastLimit_ = false;
  };

  // What the process keeps of this server's zone: none where the server
  // did not say what tells it and its life apart.
  std::string keptKey(const SessionZone& zone) const {
    if (!server_.life) return "";
    std::string key = opts_.host + '\0' + std::to_string(opts_.port) + '\0' + server_.text;
    key += zone.Name() ? *zone.Name() : std::string("\x01null");
    return key;
  }

  // The moments of TIMESTAMP texts of `zone` as the server gives them
  // while the statement's own session still sends its result, asked in a
  // session of the same login on the same server set to that zone (opened
  // as it is first needed and kept with the connection). Under ctx,
  // bounded by the connect time-out for the login. False with *err set on
  // a failure.
  bool momentsOf(const SessionZone& zone, const StatementContext& ctx, std::vector<Moment>* texts,
                 std::vector<HourShift>* hours, std::string* err) {
    std::lock_guard lock(mu_);
    const Bound bound(ctx, opts_.connectTimeoutSeconds);
    const std::string key = keptKey(zone);
    // The session, signed in as the statement's session is and set to the
    // zone, as the server is first asked (what is known needs no
    // statement), then watched until the end. A kept session that the
    // server closed or wrote to unasked since (its wait_timeout, a proxy's
    // idle cut) is opened anew.
    std::optional<StatementWatch> watch;
    bool broken = false, opened = false;
    const auto session = [&](std::string* failure) -> MYSQL* {
      if (watch) return zoneSession_;
      if (zoneSession_ != nullptr && (!quiet(zoneSession_) || (!zone.Name() && zoneSessionZone_))) closeZoneSession();
      const bool fresh = zoneSession_ == nullptr;
      if (fresh) {
        std::string why;
        zoneSession_ = openHandle(opts_, tls_ ? &*tls_ : nullptr, bound, true, &why);
        if (zoneSession_ == nullptr) {
          *failure = "mysql: cannot open the session that converts TIMESTAMP values: " + why;
          return nullptr;
        }
        opened = true;
        zoneSessionZone_.reset();
      }
      MYSQL* db = zoneSession_;
      const int fd = static_cast<int>(mysql_get_socket(db));
      watch.emplace(bound.ctx, [fd] { shutdown(fd, SHUT_RDWR); });
      broken = true;  // until the zone is set
      if (!watch->Refused().empty()) {
        *failure = "mysql: " + watch->Refused();
        return nullptr;
      }
      if (fresh) {
        // The same server in the same life as the statement's (an address
        // behind a balancer may lead elsewhere), or it answers for none.
        SessionZone login;
        std::optional<std::string> tracked;
        ServerIdentity reached;
        if (!readSessionZone(db, &login, &tracked, &reached, failure)) return nullptr;
        if (!(reached == server_)) {
          *failure =
              "mysql: the session that converts TIMESTAMP values reached another server than the "
              "statement's, or the same one restarted";
          return nullptr;
        }
        // A zone the server gave as NULL cannot be set: the session answers
        // in the zone of its own login, which must be NULL too.
        if (!zone.Name() && login.Name()) {
          *failure =
              "mysql: the session that converts TIMESTAMP values has another time zone than the statement's";
          return nullptr;
        }
      }
      if (zone.Name() && zoneSessionZone_ != zone.Name()) {
        const std::string set = "SET time_zone = " + hexLiteral(*zone.Name());
        if (mysql_real_query(db, set.data(), set.size()) != 0) {
          *failure = errorOf(db);
          return nullptr;
        }
        zoneSessionZone_ = zone.Name();
      }
      broken = false;
      return db;
    };
    std::string failure;
    bool ok = convert(session, "", key, texts, hours, &failure);
    bool ended = watch && watch->Finish();
    if (!ok && !ended && !opened && zoneSession_ != nullptr && lostCode(mysql_errno(zoneSession_))) {
      // A kept session lost on its way: once more, on a new one.
      closeZoneSession();
      watch.reset();
      failure.clear();
      ok = convert(session, "", key, texts, hours, &failure);
      ended = watch && watch->Finish();
    }
    if (ok && !ended) return true;
    // A session out of step, or ended, is not used again.
    if (zoneSession_ != nullptr && (ended || broken || !ok)) closeZoneSession();
    *err = ended ? bound.Reason() : failure;
    return false;
  }

  void closeZoneSession() {
    mysql_close(zoneSession_);
    zoneSession_ = nullptr;
    zoneSessionZone_.reset();
  }

  // Whether a session between statements has nothing to read: a server
  // that closed it, or wrote to it unasked (a notice before closing), has.
  static bool quiet(MYSQL* db) {
    pollfd p{static_cast<int>(mysql_get_socket(db)), POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }

  // The question that confirms a statement's session after its rows,
  // asked with the first question of its TIMESTAMP texts or alone: how many
  // of the session's variables lead it (@@session.time_zone, then
  // @@session.session_track_system_variables where the server has it), and
  // what must hold of their answers before any other answer is used.
  struct Confirmation {
    unsigned columns = 1;
    std::function<bool(MYSQL_ROW row, const unsigned long* lengths, std::string* failure)> check;
    bool done = false;
  };

  // The moments of the distinct texts in order, as the zone session gives
  // them. An hour of them is taken at one offset where the server gives
  // the first second of each of its minutes and its last second that one
  // offset (kHourProbes times); where it gives them more than one, or
  // none, each text of the hour is asked. An hour is asked where it holds
  // kTextsOfAnHour texts or more, each text of the others. What the server
  // said of an hour is kept in `hours` for the statement's later batches
  // and, with what it said of each text, kept for the process under `key`
  // (none: not kept); the hours around those asked are asked with them, as
  // a result in the order of its times comes to them next. False with
  // *failure set.
  // `confirm`: the question that confirms the statement's session, asked
  // with the first of them.
  using ZoneSession = std::function<MYSQL*(std::string* failure)>;
  static bool convert(const ZoneSession& session, const std::string& prefix, const std::string& key,
                      std::vector<Moment>* texts, std::vector<HourShift>* hours, std::string* failure,
                      Confirmation* confirm = nullptr) {
    using Text = std::array<char, 19>;
    const auto hourOf = [](const Text& t) {
      HourShift h{};
      std::copy_n(t.begin(), h.hour.size(), h.hour.begin());
      return h;
    };
    std::vector<std::pair<size_t, size_t>> groups;  // [begin, end) of texts of one hour
    for (size_t i = 0; i < texts->size();) {
      size_t j = i + 1;
      while (j < texts->size() && hourOf((*texts)[j].text) == hourOf((*texts)[i].text)) ++j;
      groups.emplace_back(i, j);
      i = j;
    }
    const auto known = [&](const HourShift& h) { return std::binary_search(hours->begin(), hours->end(), h); };
    const auto add = [&](const std::vector<HourShift>& learned) {
      if (hours->size() + learned.size() > kHoursKept) hours->clear();
      const size_t old = hours->size();
      hours->insert(hours->end(), learned.begin(), learned.end());
      std::inplace_merge(hours->begin(), hours->begin() + static_cast<std::ptrdiff_t>(old), hours->end());
      hours->erase(std::unique(hours->begin(), hours->end()), hours->end());
    };
    // The hours not known yet: those of the texts, and those to ask.
    std::vector<HourShift> look, wanted;
    for (const auto& [begin, end] : groups) {
      const HourShift h = hourOf((*texts)[begin].text);
      if (known(h)) continue;
      look.push_back(h);
      if (end - begin >= kTextsOfAnHour) wanted.push_back(h);
    }
    // Those around a few hours too; of many, only themselves.
    if (!wanted.empty() && wanted.size() <= kHoursAroundFew) {
      const size_t few = wanted.size();
      for (size_t w = 0; w < few; ++w) {
        const int64_t at = localSeconds(probe(wanted[w], 0));
        for (int64_t k = -kHoursAround; k <= kHoursAround; ++k) {
          const HourShift near = hourAt(at + k * 3600);
          if (k != 0 && !known(near)) wanted.push_back(near);
        }
      }
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (!key.empty() && !look.empty()) {
      look.insert(look.end(), wanted.begin(), wanted.end());
      std::sort(look.begin(), look.end());
      look.erase(std::unique(look.begin(), look.end()), look.end());
      add(KeptZones::Get().Find(key, look));
      wanted.erase(std::remove_if(wanted.begin(), wanted.end(), known), wanted.end());
    }
    if (!wanted.empty()) {
      std::vector<Text> probes;
      probes.reserve(kHourProbes * wanted.size());
      for (const HourShift& h : wanted)
        for (size_t p = 0; p < kHourProbes; ++p) probes.push_back(probe(h, p));
      std::vector<std::optional<int64_t>> at;
      if (!ask(session, prefix, probes, &at, failure, confirm)) return false;
      for (size_t w = 0; w < wanted.size(); ++w) {
        const size_t first = kHourProbes * w;
        bool uniform = at[first] && *at[first] > 0;
        const int64_t shift = uniform ? *at[first] - localSeconds(probes[first]) : 0;
        for (size_t p = first + 1; uniform && p < first + kHourProbes; ++p)
          uniform = at[p] && *at[p] - localSeconds(probes[p]) == shift;
        wanted[w].uniform = uniform;
        wanted[w].shift = shift;
      }
      add(wanted);
      if (!key.empty()) KeptZones::Get().Keep(key, wanted);
    }
    std::vector<size_t> alone;
    for (const auto& [begin, end] : groups) {
      const HourShift h = hourOf((*texts)[begin].text);
      const auto it = std::lower_bound(hours->begin(), hours->end(), h);
      if (it == hours->end() || !(*it == h) || !it->uniform) {
        for (size_t i = begin; i < end; ++i) alone.push_back(i);
        continue;
      }
      for (size_t i = begin; i < end; ++i) {
        Moment& m = (*texts)[i];
        m.known = true;
        m.at = localSeconds(m.text) + it->shift;
      }
    }
    if (alone.empty()) return true;
    // Each text of the rest: as kept, else asked.
    std::vector<Moment> each;
    each.reserve(alone.size());
    for (size_t i : alone) each.push_back((*texts)[i]);
    std::vector<Moment> kept;
    if (!key.empty()) kept = KeptZones::Get().Find(key, each);
    std::vector<size_t> asked;
    std::vector<Text> askedTexts;
    for (size_t k = 0, j = 0; k < alone.size(); ++k) {
      Moment& m = (*texts)[alone[k]];
      while (j < kept.size() && kept[j] < m) ++j;
      if (j < kept.size() && kept[j] == m) {
        m.known = kept[j].known;
        m.at = kept[j].at;
        continue;
      }
      asked.push_back(alone[k]);
      askedTexts.push_back(m.text);
    }
    if (asked.empty()) return true;
    std::vector<std::optional<int64_t>> at;
    if (!ask(session, prefix, askedTexts, &at, failure, confirm)) return false;
    std::vector<Moment> learned;
    learned.reserve(asked.size());
    for (size_t k = 0; k < asked.size(); ++k) {
      Moment& m = (*texts)[asked[k]];
      if (!at[k]) {
        *failure = kNoMoments;
        return false;
      }
      m.known = true;
      m.at = *at[k];
      learned.push_back(m);
    }
    if (!key.empty()) KeptZones::Get().Keep(key, learned);
    return true;
  }

  // The first second of minute `p` of an hour (0 to 59), or its last second (60).
  static std::array<char, 19> probe(const HourShift& h, size_t p) {
    std::array<char, 19> t{};
    std::copy(h.hour.begin(), h.hour.end(), t.begin());
    char tail[8];
    if (p >= 60) std::memcpy(tail, ":59:59", 6);
    else snprintf(tail, sizeof tail, ":%02zu:00", p);
    std::copy_n(tail, 6, t.begin() + h.hour.size());
    return t;
  }
  // The hour of a wall-clock time written as seconds since the epoch.
  static HourShift hourAt(int64_t local) {
    const CivilTime c = CivilFromUnix(local);
    char text[32];
    snprintf(text, sizeof text, "%04lld-%02d-%02d %02d", static_cast<long long>(std::clamp<int64_t>(c.year, 0, 9999)),
             c.month, c.day, c.hour);
    HourShift h{};
    std::copy_n(text, h.hour.size(), h.hour.begin());
    return h;
  }

  // UNIX_TIMESTAMP of each text in the zone session, kMomentsPerStatement
  // at a statement; none where the answer is no moment of the text
  // (answeredMoment). The first statement asks `confirm`'s question too
  // (alone where there are no texts), whose check comes before any of the
  // answers.
  static bool ask(const ZoneSession& session, const std::string& prefix,
                  const std::vector<std::array<char, 19>>& texts, std::vector<std::optional<int64_t>>* out,
                  std::string* failure, Confirmation* confirm = nullptr) {
    static constexpr const char* kColumns[] = {"@@session.time_zone",
                                               "@@session.session_track_system_variables"};
    out->assign(texts.size(), std::nullopt);
    if (texts.empty() && (confirm == nullptr || confirm->done)) return true;
    MYSQL* db = session(failure);
    if (db == nullptr) return false;
    for (size_t from = 0; from < texts.size() || (confirm != nullptr && !confirm->done);
         from += kMomentsPerStatement) {
      const size_t to = std::min(texts.size(), from + kMomentsPerStatement);
      const unsigned lead = confirm != nullptr && !confirm->done ? confirm->columns : 0;
      std::string sql = prefix + "SELECT ";
      sql.reserve(sql.size() + (to - from) * 40 + 64);
      for (unsigned c = 0; c < lead; ++c) {
        if (c > 0) sql += ", ";
        sql += kColumns[c];
      }
      for (size_t i = from; i < to; ++i) {
        sql += i > from || lead > 0 ? ", UNIX_TIMESTAMP('" : "UNIX_TIMESTAMP('";
        sql.append(texts[i].data(), texts[i].size());
        sql += "')";
      }
      MYSQL_RES* res = nullptr;
      if (mysql_real_query(db, sql.data(), sql.size()) != 0 || (res = mysql_store_result(db)) == nullptr) {
        *failure = errorOf(db);
        return false;
      }
      MYSQL_ROW row = mysql_fetch_row(res);
      const bool whole = row != nullptr && mysql_num_fields(res) == lead + (to - from);
      const unsigned long* lengths = whole ? mysql_fetch_lengths(res) : nullptr;
      if (whole && lead > 0) {
        confirm->done = true;
        if (!confirm->check(row, lengths, failure)) {
          mysql_free_result(res);
          return false;
        }
      }
      for (size_t i = from; whole && i < to; ++i)
        (*out)[i] = answeredMoment(std::string_view(texts[i].data(), texts[i].size()), row[lead + i - from],
                                   lengths[lead + i - from]);
      mysql_free_result(res);
      if (!whole) {
        *failure = to == from ? "mysql: the server did not say its session's time zone" : kNoMoments;
        return false;
      }
    }
    return true;
  }

  // The results after the first (a procedure's), read past, so that the
  // session is ready for the next statement. Their rows are read as the
  // first set's are: the server may fail a statement of them after it
  // sent its columns, while it makes the rows, and that failure is the
  // statement's (freeing the set unread would read past it unseen).
  bool endResults(std::string* err) {
    while (mysql_more_results(db_)) {
      if (mysql_next_result(db_) > 0) {
        lost();
        return fail(err);
      }
      if (MYSQL_RES* res = mysql_use_result(db_)) {
        while (mysql_fetch_row(res) != nullptr) {
        }
        if (mysql_errno(db_) != 0) {
          fail(err);
          lost();
          mysql_free_result(res);
          return false;
        }
        mysql_free_result(res);
        noteEndOfRows();
      } else if (mysql_field_count(db_) != 0) {
        lost();
        return fail(err);
      } else {
        noteSessionState();
      }
    }
    return true;
  }

  // What the server said of the session's variables during the statement
  // under way: the values it gave time_zone, and whether its last packet
  // was the end of a result set marked as changing them (that end carries
  // no report: the server says which only with a later statement's OK).
  struct Reports {
    std::vector<std::string> zones;
    bool unsaid = false;
  };

  // The server's report, in the OK packet just read, of the session's
  // variables it changed.
  void noteSessionState() {
    reports_.unsaid = false;
    if ((db_->server_status & SERVER_SESSION_STATE_CHANGED) == 0) return;
    const char* data = nullptr;
    size_t len = 0;
    for (int r = mysql_session_track_get_first(db_, SESSION_TRACK_SYSTEM_VARIABLES, &data, &len); r == 0;
         r = mysql_session_track_get_next(db_, SESSION_TRACK_SYSTEM_VARIABLES, &data, &len)) {
      // Name, then value.
      const bool zone = std::string_view(data, len) == "time_zone";
      if (mysql_session_track_get_next(db_, SESSION_TRACK_SYSTEM_VARIABLES, &data, &len) != 0) break;
      if (zone) reports_.zones.emplace_back(data, len);
    }
  }
  // The end of a result set just read.
  void noteEndOfRows() { reports_.unsaid = (db_->server_status & SERVER_SESSION_STATE_CHANGED) != 0; }

  // What changed of the session's zone during the statement just ended,
  // for the TIMESTAMP values it gave (`values`: whether it gave any); the
  // session's zone follows it. A statement that names its own zone has the
  // session's zone back after it (the server restores what SET STATEMENT
  // set, whatever it reports or marks), and a report of a zone other than
  // its own is a change within it. The server's mark of the session's
  // variables as changed, without saying which, is the statement's own
  // where its clause set a variable the session reports (the zone
  // question after its rows, confirmSession, is then a second look); any
  // other mark fails a statement that gave TIMESTAMP values and gives the
  // session up. For a statement of the session's zone (whose clause, where
  // it has one, sets no variable the session reports: StatementZoneOf), any
  // mark without a report, or a report for a statement whose own zone
  // cannot be told, leaves the session's zone unknown: the session is
  // given up. A stored function that sets the zone within a statement of a
  // clause of its own zone, and code that sets it and sets it back in a
  // session that does not report time_zone, cannot be seen.
  enum class Change { None, Zone, Unsaid };
  Change settle(const StatementZone& own, bool values) {
    const std::vector<std::string>& zones = reports_.zones;
    const bool unsaid = reports_.unsaid;
    const bool itsClause = unsaid && markedByItsClause(own);
    switch (own.kind) {
      case StatementZone::Kind::Own: {
        const SessionZone mine = SessionZone::Named(own.zone);
        for (const std::string& z : zones)
          if (!SessionZone::Named(z).Same(mine)) return Change::Zone;
        if (values && unsaid && !itsClause) {
          usable_ = false;
          return Change::Unsaid;
        }
        return Change::None;
      }
      case StatementZone::Kind::Unclear:
        if (zones.empty() && !unsaid) return Change::None;
        usable_ = false;
        return zones.empty() ? Change::Unsaid : Change::Zone;
      case StatementZone::Kind::Session:
        break;
    }
    if (!zones.empty()) {
      zone_ = SessionZone::Named(zones.back());
      return Change::Zone;
    }
    if (!unsaid) return Change::None;
    usable_ = false;
    return Change::Unsaid;
  }

  // Whether the statement's own SET STATEMENT clause set a variable the
  // session reports, whose change the server marks.
  bool markedByItsClause(const StatementZone& own) const {
    if (!own.setStatement || !tracked_) return false;
    for (const std::string& v : own.sets)
      if (TracksVariable(*tracked_, v)) return true;
    return false;
  }

  // Whether the session, asked after a statement's rows, is still the one
  // its TIMESTAMP values were converted for: its zone `now` the values'
  // (`values`; none where the question ran under the statement's own zone)
  // and its reports (`tracked`, where the server has them) still naming
  // time_zone where they did when last asked (at login, or after the last
  // statement that gave TIMESTAMP values), so that the server goes on
  // telling its changes. False with *failure set, the session given up.
  bool confirmSession(const char* now, std::optional<std::string_view> tracked, const SessionZone* values,
                      std::string* failure) {
    bool same = values == nullptr || SessionZone::Of(now).Same(*values);
    if (tracked) {
      if (tracked_ && TracksVariable(*tracked_, "time_zone") && !TracksVariable(*tracked, "time_zone"))
        same = false;
      tracked_ = std::string(*tracked);
    }
    if (same) return true;
    usable_ = false;
    *failure = kZoneChanged;
    return false;
  }

  // The zone a statement's text gives its values, as the session reports
  // its variables.
  StatementZone zoneOf(const std::string& sql) const {
    return StatementZoneOf(sql, tracked_ ? std::string_view(*tracked_) : std::string_view());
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
  // The session's zone as the server last reported it, what the server
  // reports of its variables as last asked (its
  // session_track_system_variables; none where the server has no such
  // variable), and what tells its server apart (readSessionZone).
  SessionZone zone_;
  std::optional<std::string> tracked_;
  const ServerIdentity server_;
  Reports reports_;
  std::optional<MySqlTlsOptions> tls_;
  // The session that converts TIMESTAMP texts (momentsOf), and the zone it
  // was set to.
  MYSQL* zoneSession_ = nullptr;
  std::optional<std::string> zoneSessionZone_;
  bool usable_ = true;
  [[maybe_unused]] DriverLogFn log_;
};

}  // namespace
}  // namespace morvelin::sqldb

extern "C" __attribute__((visibility("default"))) morvelin::sqldb::Conn* morvelin_mysql_connect_v4(
    const morvelin::sqldb::MySqlOptions* opts, const morvelin::sqldb::MySqlTlsOptions* tls,
    const morvelin::sqldb::StatementContext* ctx, morvelin::sqldb::DriverLogFn log, std::string* err) {
  using namespace morvelin::sqldb;
  const Bound bound(ctx != nullptr ? *ctx : StatementContext::Background(), opts->connectTimeoutSeconds);
  MYSQL* db = openHandle(*opts, tls, bound, true, err);
  if (db == nullptr) return nullptr;
  SessionZone zone;
  std::optional<std::string> tracked;
  ServerIdentity server;
  const int fd = static_cast<int>(mysql_get_socket(db));
  StatementWatch watch(bound.ctx, [fd] { shutdown(fd, SHUT_RDWR); });
  if (!watch.Refused().empty()) {
    *err = "mysql: " + watch.Refused();
    mysql_close(db);
    return nullptr;
  }
  const bool ok = readSessionZone(db, &zone, &tracked, &server, err);
  const bool ended = watch.Finish();
  if (ended || !ok) {
    if (ended) *err = bound.Reason();
    mysql_close(db);
    return nullptr;
  }
  return new MariaConn(db, *opts, tls, zone, std::move(tracked), std::move(server), log);
}
