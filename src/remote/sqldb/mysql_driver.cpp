// The MySQL connection on libmariadb; built into libmorvelin_mysql.so.
#include <mysql.h>

#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "remote/sqldb/driver.h"

namespace morvelin::sqldb {
namespace {

// Makes library setup run once, whichever thread connects first: mysql_library_init must not run
// in several threads at once, and mysql_init would otherwise call it implicitly.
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
    // Recorded before the write, so that the destructor also removes a file whose write or close
    // failed.
    paths_.push_back(tmpl);
    // A short write counts as a failure too, and the descriptor is closed either way.
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ok = close(fd) == 0 && ok;
    return ok ? tmpl : "";
  }

 private:
  std::vector<std::string> paths_;
};

namespace {

// Owns one MYSQL handle and closes it on destruction. The mutex is held from sending a statement
// until its result, counts and error text are read, because the library keeps these on the handle,
// where another thread's statement would overwrite them.
class MariaConn final : public Conn {
 public:
  MariaConn(MYSQL* db, DriverLogFn log) : db_(db), log_(log) {}
  ~MariaConn() override { mysql_close(db_); }

  bool Ping(std::string* err) override {
    std::lock_guard lock(mu_);
    if (mysql_ping(db_) == 0) return true;
    return fail(err);
  }

  bool Exec(const std::string& sql, int64_t* affected, std::string* err) override {
    std::lock_guard lock(mu_);
    if (mysql_real_query(db_, sql.data(), sql.size()) != 0) return fail(err);
    // A statement run here may still return rows; they must be fetched and freed, or the next
    // command on this connection fails as out of sync.
    if (MYSQL_RES* res = mysql_store_result(db_)) mysql_free_result(res);
    if (affected != nullptr) *affected = static_cast<int64_t>(mysql_affected_rows(db_));
    return true;
  }

  bool Query(const std::string& sql, Rows* rows, std::string* err) override {
    std::lock_guard lock(mu_);
    if (mysql_real_query(db_, sql.data(), sql.size()) != 0) return fail(err);
    MYSQL_RES* res = mysql_store_result(db_);
    // A null result has two meanings: with a field count of 0 the statement returns no rows, as an
    // UPDATE does, and rows stays as it was; with any other count, reading the result failed.
    if (res == nullptr) {
      if (mysql_field_count(db_) != 0) return fail(err);
      return true;
    }
    unsigned n = mysql_num_fields(res);
    MYSQL_FIELD* fields = mysql_fetch_fields(res);
    for (unsigned i = 0; i < n; ++i) rows->columns.emplace_back(fields[i].name);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      // Values may contain zero bytes, so their size comes from the library and not from a
      // terminator. SQL NULL stays distinct from an empty string: the row (NULL, '') gives nullopt
      // and "".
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

 private:
  // Takes no lock: its callers already hold mu_, which is not recursive. Returning false lets them
  // report and leave in one statement.
  bool fail(std::string* err) {
    const std::string text = "Error " + std::to_string(mysql_errno(db_)) + ": " + mysql_error(db_);
    if (err != nullptr) *err = text;
    return false;
  }
  std::mutex mu_;
  MYSQL* db_;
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
  std::call_once(morvelin::sqldb::g_libraryInit, [] { mysql_library_init(0, nullptr, nullptr); });
  MYSQL* db = mysql_init(nullptr);
  if (db == nullptr) {
    *err = "mysql_init failed";
    return nullptr;
  }
  unsigned timeout = opts->connectTimeoutSeconds;
  mysql_optionsv(db, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_optionsv(db, MYSQL_OPT_READ_TIMEOUT, &timeout);
  mysql_optionsv(db, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
  // Without this, libmariadb would use a Unix socket for the host "localhost" and ignore the port.
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(db, MYSQL_OPT_PROTOCOL, &protocol);
  // Pings must report a lost server, not hide it behind a reconnect.
  my_bool reconnect = 0;
  mysql_optionsv(db, MYSQL_OPT_RECONNECT, &reconnect);
  // The client certificate goes to the library as files, which live only
  // while the handshake runs.
  morvelin::sqldb::TempFiles files;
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
  if (mysql_real_connect(db, opts->host.c_str(), opts->user.c_str(), opts->password.c_str(),
                         opts->database.empty() ? nullptr : opts->database.c_str(), opts->port, nullptr,
                         CLIENT_MULTI_RESULTS) == nullptr) {
    *err = "Error " + std::to_string(mysql_errno(db)) + ": " + mysql_error(db);
    // The error text is read before this, since closing frees the handle.
    mysql_close(db);
    return nullptr;
  }
  // From here the MariaConn closes db, and the caller owns the returned object.
  return new morvelin::sqldb::MariaConn(db, log);
}
