// The SQL Server connection on FreeTDS's DB-Library; built into
// libmorvelin_mssql.so. User, password and database go to the login record
// as separate fields, so no value can add a setting or change another.
#include <sybdb.h>
#include <sybfront.h>

#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "remote/common/slice_wait.h"
#include "remote/sqldb/driver.h"
#include "remote/sqldb/time_text.h"

namespace morvelin::sqldb {
namespace {

std::once_flag g_libraryInit;
bool g_libraryReady = false;

// The library reports through process-wide handlers; each call on a
// connection runs on one thread, which collects its own messages.
thread_local std::string t_lastError;

// Whether the interrupt hook found the statement under way on this
// process ended by its context (kept with the connection: a login on the
// same thread, whose process has no such mark, times out as a login).
bool interruptedOn(DBPROCESS* p);

int onError(DBPROCESS* p, int, int dberr, int, char* dberrstr, char* oserrstr) {
  // The wait the context interrupted: the statement gets an attention
  // (the session is given up after it all the same).
  if (dberr == SYBETIME && interruptedOn(p)) return INT_TIMEOUT;
  if (t_lastError.empty() && dberrstr != nullptr) t_lastError = dberrstr;
  if (oserrstr != nullptr && *oserrstr != '\0' && std::string_view(oserrstr) != "Success" && t_lastError.find(oserrstr) == std::string::npos) {
    t_lastError += std::string(" (") + oserrstr + ")";
  }
  return INT_CANCEL;
}

int onMessage(DBPROCESS*, DBINT msgno, int, int severity, char* msgtext, char*, char*, int) {
  // Severity 10 and below are information (a changed database, language).
  if (severity > 10 && msgtext != nullptr) {
    std::string m = "mssql: " + std::string(msgtext) + " (" + std::to_string(msgno) + ")";
    t_lastError = t_lastError.empty() ? m : m + "; " + t_lastError;
  }
  return 0;
}

std::string takeError(const char* fallback) {
  std::string e = t_lastError.empty() ? fallback : t_lastError;
  t_lastError.clear();
  return e;
}

// A CLR type's values (the library has no name for the type): their bytes.
constexpr int kClrType = 240;

// A column's kind by its type.
ValueKind kindOf(int type) {
  switch (type) {
    case SYBINT1:
    case SYBINT2:
    case SYBINT4:
    case SYBINT8:
    case SYBINTN:
      return ValueKind::Integer;
    case SYBBIT:
    case SYBBITN:
      return ValueKind::Bool;
    case SYBREAL:
    case SYBFLT8:
    case SYBFLTN:
      return ValueKind::Float;
    case SYBDECIMAL:
    case SYBNUMERIC:
    case SYBMONEY:
    case SYBMONEY4:
    case SYBMONEYN:
      return ValueKind::Decimal;
    case SYBDATETIME:
    case SYBDATETIME4:
    case SYBDATETIMN:
    case SYBMSDATE:
    case SYBMSTIME:
    case SYBMSDATETIME2:
    case SYBMSDATETIMEOFFSET:
      return ValueKind::Time;
    case SYBBINARY:
    case SYBVARBINARY:
    case SYBIMAGE:
    case kClrType:
      return ValueKind::Bytes;
    default:
      return ValueKind::Text;
  }
}

template <class T>
std::string shortest(T v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Money in ten-thousandths, with its four fraction digits.
std::string moneyText(int64_t v) {
  const bool neg = v < 0;
  const uint64_t mag = neg ? uint64_t(-(v + 1)) + 1 : uint64_t(v);
  std::string frac = std::to_string(mag % 10000);
  frac.insert(0, 4 - frac.size(), '0');
  return (neg ? "-" : "") + std::to_string(mag / 10000) + "." + frac;
}

class TdsConn final : public Conn {
 public:
  explicit TdsConn(DBPROCESS* p) : p_(p) {
    // Every wait inside the library asks the statement's context (once a
    // second of silence): once it is done, the library sends an attention.
    dbsetuserdata(p_, reinterpret_cast<BYTE*>(this));
    dbsetinterrupt(p_, &TdsConn::interrupted, &TdsConn::onInterrupt);
  }
  ~TdsConn() override { dbclose(p_); }

  bool Ping(std::string* err) override {
    Rows rows;
    return Query("SELECT 1", &rows, err);
  }

  bool Exec(const std::string& sql, int64_t* affected, std::string* err) override {
    ValueRows rows;
    if (!readAll(sql, &rows, err)) return false;
    if (affected != nullptr) *affected = count_;
    return true;
  }

  bool Query(const std::string& sql, Rows* rows, std::string* err) override {
    ValueRows values;
    if (!readAll(sql, &values, err)) return false;
    rows->columns = std::move(values.columns);
    for (auto& row : values.values) {
      std::vector<std::optional<std::string>> texts;
      texts.reserve(row.size());
      for (auto& v : row) texts.push_back(v.IsNull() ? std::nullopt : std::optional<std::string>(std::move(v.text)));
      rows->values.push_back(std::move(texts));
    }
    return true;
  }

  // The rows of the batch's first result set that has columns, read from
  // the library one by one as they are taken.
  std::unique_ptr<RowReader> QueryRows(const StatementContext& ctx, const std::string& sql,
                                       std::string* err) override {
    auto rows = std::make_unique<TdsRows>(*this, ctx);
    if (!rows->start(sql, err)) return nullptr;
    return rows;
  }

  bool Usable() const override {
    std::lock_guard lock(mu_);
    return usable_;
  }

 private:
  // The rows of one batch: the first result set that has columns; the
  // later sets are read past at its end, their counts kept. Once ctx is
  // done the statement gets an attention and the session is given up;
  // rows dropped before their end shut the connection, which is not used
  // again.
  class TdsRows final : public RowReader {
   public:
    TdsRows(TdsConn& conn, const StatementContext& ctx) : c_(conn), lock_(conn.mu_), ctx_(ctx) {
      c_.live_ = &ctx_;
    }
    ~TdsRows() override {
      if (!ended_) {
        shutdown(dbiordesc(c_.p_), SHUT_RDWR);
        c_.usable_ = false;
      }
      c_.live_ = nullptr;
    }
    bool start(const std::string& sql, std::string* err) {
      if (!c_.usable_) {
        ended_ = true;
        *err = "mssql: the connection was given up";
        return false;
      }
      t_lastError.clear();
      c_.interrupted_ = false;
      c_.count_ = 0;
      dbcancel(c_.p_);
      if (dbcmd(c_.p_, sql.c_str()) != SUCCEED || dbsqlsend(c_.p_) != SUCCEED)
        return fail(err, "mssql: the statement failed");
      if (!remote::WaitReadable(dbiordesc(c_.p_), ctx_.deadline, ctx_.cancelled)) return cancelled(err);
      if (dbsqlok(c_.p_) != SUCCEED) return fail(err, "mssql: the statement failed");
      // On to the first result set with columns.
      RETCODE rc;
      while ((rc = dbresults(c_.p_)) != NO_MORE_RESULTS) {
        if (rc != SUCCEED) return fail(err, "mssql: the statement failed");
        const int n = dbnumcols(c_.p_);
        if (n > 0) {
          for (int i = 1; i <= n; ++i) {
            columns_.emplace_back(dbcolname(c_.p_, i));
            kinds_.push_back(kindOf(dbcoltype(c_.p_, i)));
          }
          return true;
        }
        if (!skipRows(err)) return false;
      }
      ended_ = true;
      return !ctx_.Done() || cancelled(err);
    }
    bool Columns(std::vector<std::string>* names, std::string*) override {
      *names = columns_;
      return true;
    }
    bool Next(std::string* err) override {
      if (ended_ || columns_.empty()) return false;
      const RETCODE rc = dbnextrow(c_.p_);
      if (rc == NO_MORE_ROWS) return end(err);
      if (rc == FAIL) return fail(err, "mssql: reading a row failed");
      if (++sinceCheck_ % 256 == 0 && ctx_.Done()) return cancelled(err);
      return true;
    }
    bool Scan(ValueRow* row, std::string* err) override {
      row->clear();
      row->reserve(kinds_.size());
      for (size_t i = 0; i < kinds_.size(); ++i) {
        auto v = c_.value(static_cast<int>(i + 1), kinds_[i], columns_[i]);
        if (!v) {
          *err = std::move(v.error());
          return false;
        }
        row->push_back(std::move(*v));
      }
      return true;
    }

   private:
    // The rows of a result set that is not kept, read past.
    bool skipRows(std::string* err) {
      RETCODE rc;
      while ((rc = dbnextrow(c_.p_)) != NO_MORE_ROWS) {
        if (rc == FAIL) return fail(err, "mssql: reading a row failed");
        if (++sinceCheck_ % 256 == 0 && ctx_.Done()) return cancelled(err);
      }
      if (DBCOUNT(c_.p_) > 0) c_.count_ += DBCOUNT(c_.p_);
      return true;
    }
    // The end of the kept set: the rest of the batch is read past.
    bool end(std::string* err) {
      if (DBCOUNT(c_.p_) > 0) c_.count_ += DBCOUNT(c_.p_);
      RETCODE rc;
      while ((rc = dbresults(c_.p_)) != NO_MORE_RESULTS) {
        if (rc != SUCCEED) return fail(err, "mssql: the statement failed");
        if (!skipRows(err)) return false;
      }
      ended_ = true;
      if (ctx_.Done()) return cancelled(err);
      return false;
    }
    bool fail(std::string* err, const char* fallback) {
      ended_ = true;
      // A wait the context ended fails inside the library; the context's
      // reason is the one to give.
      if (ctx_.Done()) return cancelled(err);
      return c_.fail(err, fallback);
    }
    bool cancelled(std::string* err) {
      ended_ = true;
      return c_.cancelled(ctx_, err);
    }

    TdsConn& c_;
    std::lock_guard<std::mutex> lock_;
    const StatementContext& ctx_;
    std::vector<std::string> columns_;
    std::vector<ValueKind> kinds_;
    size_t sinceCheck_ = 0;
    bool ended_ = false;
  };

  // The library's interrupt hooks: whether the running statement's
  // context is done, and then an attention.
  static int interrupted(void* p) {
    auto* self = reinterpret_cast<TdsConn*>(dbgetuserdata(static_cast<DBPROCESS*>(p)));
    if (self == nullptr) return FALSE;
    self->interrupted_ = self->live_ != nullptr && self->live_->Done();
    return self->interrupted_ ? TRUE : FALSE;
  }
  static int onInterrupt(void*) { return INT_CANCEL; }

 public:
  // The mark of the hook above for the error handler.
  static bool InterruptedOn(DBPROCESS* p) {
    if (p == nullptr) return false;
    auto* self = reinterpret_cast<TdsConn*>(dbgetuserdata(p));
    return self != nullptr && self->interrupted_;
  }

 private:

  // A whole result, read as the rows are.
  bool readAll(const std::string& sql, ValueRows* rows, std::string* err) {
    const StatementContext background;
    auto reader = QueryRows(background, sql, err);
    if (!reader) return false;
    reader->Columns(&rows->columns, err);
    while (reader->Next(err)) {
      ValueRow row;
      if (!reader->Scan(&row, err)) return false;
      rows->values.push_back(std::move(row));
    }
    return err->empty();
  }

  // The attention that ends the statement; the session is not used again
  // whatever the server answers.
  bool cancelled(const StatementContext& ctx, std::string* err) {
    dbcancel(p_);
    t_lastError.clear();
    usable_ = false;
    if (err != nullptr) *err = ctx.Reason();
    return false;
  }

  std::expected<Value, std::string> value(int col, ValueKind kind, const std::string& name) {
    const BYTE* data = dbdata(p_, col);
    const DBINT len = dbdatlen(p_, col);
    if (data == nullptr && len == 0) return Value::Null();
    const int type = dbcoltype(p_, col);
    const size_t n = static_cast<size_t>(len);
    switch (kind) {
      case ValueKind::Text:
        if (type == SYBCHAR || type == SYBVARCHAR || type == SYBTEXT)
          return Value::OfText(std::string(reinterpret_cast<const char*>(data), n));
        break;
      case ValueKind::Bytes:
        return Value::Of(kind, std::string(reinterpret_cast<const char*>(data), n));
      case ValueKind::Bool:
        return Value::OfBool(n > 0 && data[0] != 0);
      case ValueKind::Float:
        if (n == sizeof(DBFLT8)) {
          DBFLT8 d;
          std::memcpy(&d, data, sizeof d);
          return Value::Of(kind, shortest(d));
        }
        if (n == sizeof(DBREAL)) {
          DBREAL f;
          std::memcpy(&f, data, sizeof f);
          return Value::Of(kind, shortest(f));
        }
        break;
      case ValueKind::Decimal:
        if ((type == SYBMONEY || type == SYBMONEYN) && n == sizeof(DBMONEY)) {
          DBMONEY m;
          std::memcpy(&m, data, sizeof m);
          return Value::Of(kind, moneyText(static_cast<int64_t>((uint64_t(uint32_t(m.mnyhigh)) << 32) | m.mnylow)));
        }
        if ((type == SYBMONEY4 || type == SYBMONEYN) && n == sizeof(DBMONEY4)) {
          DBMONEY4 m;
          std::memcpy(&m, data, sizeof m);
          return Value::Of(kind, moneyText(m.mny4));
        }
        break;
      case ValueKind::Time:
        if (auto t = timeText(type, data)) return Value::Of(kind, std::move(*t));
        break;
      default:
        break;
    }
    // Any other value as the library's text of it, in room for its
    // longest text form (a binary value's hex digits, a wide text's UTF-8
    // bytes); a value the library cannot give as text fails its row.
    std::string out(std::max<size_t>(80, 3 * n + 64), '\0');
    const DBINT got = dbconvert(p_, type, data, len, SYBCHAR, reinterpret_cast<BYTE*>(out.data()),
                                static_cast<DBINT>(out.size()));
    t_lastError.clear();
    if (got < 0 || static_cast<size_t>(got) > out.size()) {
      const char* typeName = dbprtype(type);
      return std::unexpected("mssql: the value of column \"" + name + "\" (" +
                             (typeName != nullptr && *typeName != '\0' ? typeName : std::to_string(type)) +
                             ") cannot be read as text");
    }
    out.resize(static_cast<size_t>(got));
    return Value::Of(kind == ValueKind::Time ? ValueKind::Text : kind, std::move(out));
  }

  // A time of the library's date types in RFC 3339, the fraction without
  // its trailing zeros; a time of day alone on 0001-01-01; a
  // datetimeoffset at its own offset (the library gives its local time).
  std::optional<std::string> timeText(int type, const BYTE* data) {
    DBDATEREC2 d{};
    if (dbanydatecrack(p_, &d, type, data) != SUCCEED) return std::nullopt;
    CivilTime t{.hour = d.datehour, .minute = d.dateminute, .second = d.datesecond,
                .nanos = static_cast<uint32_t>(d.datensecond)};
    if (type != SYBMSTIME) {
      t.year = d.dateyear;
      t.month = d.datemonth + 1;
      t.day = d.datedmonth;
    }
    Zone zone = Zone::Utc();
    if (type == SYBMSDATETIMEOFFSET) {
      DBDATETIMEALL all;
      std::memcpy(&all, data, sizeof all);
      if (all.has_offset && all.offset != 0) zone = Zone::Offset(all.offset);
    }
    return Rfc3339(t, kShortestFraction, zone);
  }

  bool fail(std::string* err, const char* fallback) {
    if (err != nullptr) *err = takeError(fallback);
    dbcancel(p_);
    if (dbdead(p_)) usable_ = false;
    return false;
  }

  DBPROCESS* p_;
  mutable std::mutex mu_;
  int64_t count_ = 0;
  bool usable_ = true;
  // The context of the statement under way, for the interrupt hooks, and
  // whether they found it done.
  const StatementContext* live_ = nullptr;
  bool interrupted_ = false;
};

bool interruptedOn(DBPROCESS* p) { return TdsConn::InterruptedOn(p); }

}  // namespace
}  // namespace morvelin::sqldb

extern "C" __attribute__((visibility("default"))) morvelin::sqldb::Conn* morvelin_mssql_connect_v1(
    const morvelin::sqldb::MssqlOptions* opts, std::string* err) {
  using namespace morvelin::sqldb;
  std::call_once(g_libraryInit, [] {
    g_libraryReady = dbinit() == SUCCEED;
    if (g_libraryReady) {
      dberrhandle(onError);
      dbmsghandle(onMessage);
    }
  });
  if (!g_libraryReady) {
    *err = "mssql: the TDS library could not start";
    return nullptr;
  }
  LOGINREC* login = dblogin();
  if (login == nullptr) {
    *err = "mssql: out of memory";
    return nullptr;
  }
  DBSETLUSER(login, opts->user.c_str());
  DBSETLPWD(login, opts->password.c_str());
  if (!opts->database.empty()) DBSETLDBNAME(login, opts->database.c_str());
  DBSETLAPP(login, "morvelin");
  DBSETLCHARSET(login, "UTF-8");
  dbsetlversion(login, DBVERSION_74);
  dbsetlogintime(static_cast<int>(opts->connectTimeoutSeconds));
  dbsettime(static_cast<int>(opts->connectTimeoutSeconds));
  t_lastError.clear();
  const std::string server = opts->host + ":" + std::to_string(opts->port);
  DBPROCESS* p = dbopen(login, server.c_str());
  dbloginfree(login);
  if (p == nullptr) {
    *err = takeError("mssql: could not connect");
    return nullptr;
  }
  return new TdsConn(p);
}
