// The SQL Server connection on FreeTDS's DB-Library; built into
// libmorvelin_mssql.so. User, password and database go to the login record
// as separate fields, so no value can add a setting or change another.
#include <sybdb.h>
#include <sybfront.h>

#include <mutex>
#include <string>
#include <vector>

#include "remote/sqldb/driver.h"

namespace morvelin::sqldb {
namespace {

// Guards the one dbinit of the process. The outcome stays in g_libraryReady, so after a failed
// start each later connect fails too, without another try.
std::once_flag g_libraryInit;
bool g_libraryReady = false;

// The library reports through process-wide handlers; each call on a
// connection runs on one thread, which collects its own messages.
thread_local std::string t_lastError;

// Keeps the first library text and appends the system's reason once, so "Unable to connect" with
// "Connection refused" reads "Unable to connect (Connection refused)".
int onError(DBPROCESS*, int, int, int, char* dberrstr, char* oserrstr) {
  if (t_lastError.empty() && dberrstr != nullptr) t_lastError = dberrstr;
  if (oserrstr != nullptr && *oserrstr != '\0' && std::string_view(oserrstr) != "Success" && t_lastError.find(oserrstr) == std::string::npos) {
    t_lastError += std::string(" (") + oserrstr + ")";
  }
  // INT_CANCEL makes the failing DB-Library call return FAIL to its caller; INT_EXIT would end the
  // process.
  return INT_CANCEL;
}

int onMessage(DBPROCESS*, DBINT msgno, int, int severity, char* msgtext, char*, char*, int) {
  // Severity 10 and below are information (a changed database, language).
  if (severity > 10 && msgtext != nullptr) {
    std::string m = "mssql: " + std::string(msgtext) + " (" + std::to_string(msgno) + ")";
    // The newest server message goes in front: A, then B, reads "B; A". A library text that
    // arrives after it is dropped, since onError stores one only while the string is empty.
    t_lastError = t_lastError.empty() ? m : m + "; " + t_lastError;
  }
  return 0;
}

std::string takeError(const char* fallback) {
  std::string e = t_lastError.empty() ? fallback : t_lastError;
  t_lastError.clear();
  return e;
}

// Owns the DBPROCESS it is given and closes it on destruction.
class TdsConn final : public Conn {
 public:
  explicit TdsConn(DBPROCESS* p) : p_(p) {}
  ~TdsConn() override { dbclose(p_); }

  bool Ping(std::string* err) override {
    Rows rows;
    return Query("SELECT 1", &rows, err);
  }

  bool Exec(const std::string& sql, int64_t* affected, std::string* err) override {
    Rows rows;
    if (!run(sql, &rows, err)) return false;
    if (affected != nullptr) *affected = count_;
    return true;
  }

  bool Query(const std::string& sql, Rows* rows, std::string* err) override { return run(sql, rows, err); }

 private:
  bool run(const std::string& sql, Rows* rows, std::string* err) {
    // A DBPROCESS carries one statement at a time, so the lock is held until the last result is
    // read.
    std::lock_guard lock(mu_);
    t_lastError.clear();
    count_ = 0;
    // Drops results still pending on the connection, which would make DB-Library refuse the new
    // command.
    dbcancel(p_);
    if (dbcmd(p_, sql.c_str()) != SUCCEED || dbsqlexec(p_) != SUCCEED) return fail(err, "mssql: the statement failed");
    bool first = true;
    RETCODE rc;
    // Reads on through every result set, so an error in a later statement of the batch still fails
    // the call.
    while ((rc = dbresults(p_)) != NO_MORE_RESULTS) {
      if (rc != SUCCEED) return fail(err, "mssql: the statement failed");
      const int n = dbnumcols(p_);
      if (first && n > 0) {
        first = false;
        rows->columns.clear();
        for (int i = 1; i <= n; ++i) rows->columns.emplace_back(dbcolname(p_, i));
      }
      while ((rc = dbnextrow(p_)) != NO_MORE_ROWS) {
        if (rc == FAIL) return fail(err, "mssql: reading a row failed");
        std::vector<std::optional<std::string>> row;
        for (int i = 1; i <= n; ++i) row.push_back(text(i));
        rows->values.push_back(std::move(row));
      }
      // Read after the row loop, because a SELECT's count is known only once its rows are fetched.
      // DBCOUNT is -1 where there is no count; counts of 3, -1 and 4 add up to 7.
      if (DBCOUNT(p_) > 0) count_ += DBCOUNT(p_);
    }
    return true;
  }

  std::optional<std::string> text(int col) {
    const BYTE* data = dbdata(p_, col);
    const DBINT len = dbdatlen(p_, col);
    // NULL needs both signs: a zero length with a data pointer is an empty value.
    if (data == nullptr && len == 0) return std::nullopt;
    const int type = dbcoltype(p_, col);
    if (type == SYBCHAR || type == SYBVARCHAR || type == SYBTEXT || type == SYBBINARY || type == SYBVARBINARY ||
        type == SYBIMAGE) {
      // Copied by length, so zero bytes inside binary data survive.
      return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
    }
    std::string out(64, '\0');
    const DBINT got = dbconvert(p_, type, data, len, SYBCHAR, reinterpret_cast<BYTE*>(out.data()),
                                static_cast<DBINT>(out.size()));
    if (got < 0) return std::string();
    out.resize(static_cast<size_t>(got));
    return out;
  }

  bool fail(std::string* err, const char* fallback) {
    // The message is taken before dbcancel, which could report through the same handlers.
    if (err != nullptr) *err = takeError(fallback);
    dbcancel(p_);
    return false;
  }

  DBPROCESS* p_;
  std::mutex mu_;
  int64_t count_ = 0;
};

}  // namespace
}  // namespace morvelin::sqldb

// The caller owns the returned connection. On failure the result is null and the reason is in
// *err, which must not be null here, unlike in run.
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
  // With no name set, the server picks the login's default database.
  if (!opts->database.empty()) DBSETLDBNAME(login, opts->database.c_str());
  DBSETLAPP(login, "morvelin");
  // Has the library deliver character data as UTF-8, which text() then passes on unchanged.
  DBSETLCHARSET(login, "UTF-8");
  dbsetlversion(login, DBVERSION_74);
  dbsetlogintime(static_cast<int>(opts->connectTimeoutSeconds));
  dbsettime(static_cast<int>(opts->connectTimeoutSeconds));
  // Clears what an earlier call on this thread left, so a failed dbopen reports its own error.
  t_lastError.clear();
  const std::string server = opts->host + ":" + std::to_string(opts->port);
  DBPROCESS* p = dbopen(login, server.c_str());
  // The record is needed only during dbopen and is freed here for both outcomes.
  dbloginfree(login);
  if (p == nullptr) {
    *err = takeError("mssql: could not connect");
    return nullptr;
  }
  return new TdsConn(p);
}
