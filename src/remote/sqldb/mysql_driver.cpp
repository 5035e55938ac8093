// The MySQL connection on libmariadb; built into libmorvelin_mysql.so.
#include <mysql.h>

#include <mutex>

#include "remote/sqldb/driver.h"

namespace morvelin::sqldb {
namespace {

std::once_flag g_libraryInit;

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

 private:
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
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(db, MYSQL_OPT_PROTOCOL, &protocol);
  // Pings must report a lost server, not hide it behind a reconnect.
  my_bool reconnect = 0;
  mysql_optionsv(db, MYSQL_OPT_RECONNECT, &reconnect);
  if (mysql_real_connect(db, opts->host.c_str(), opts->user.c_str(), opts->password.c_str(),
                         opts->database.empty() ? nullptr : opts->database.c_str(), opts->port, nullptr,
                         CLIENT_MULTI_RESULTS) == nullptr) {
    *err = "Error " + std::to_string(mysql_errno(db)) + ": " + mysql_error(db);
    mysql_close(db);
    return nullptr;
  }
  return new morvelin::sqldb::MariaConn(db, log);
}
