// A real pgbouncer of the tests in front of a PostgreSQL server of the
// tests (postgres_testing.h): session pooling (or the mode given) on a free
// 127.0.0.1 port, the database "postgres" of that server, the test user's
// login (SCRAM, its password in the pooler's user list). pgbouncer refuses
// to run as root, so a root test process runs it under the server's
// unprivileged account, which owns its folder. Stopped by its pid.
//
//   sqldb::testing::PgBouncer bouncer(pg.port());   // throws when it cannot start
//   sqldb::testing::PgBouncer pooled(pg.port(), "transaction");
//   connect to 127.0.0.1:bouncer.port() as kPgUser / kPgPassword, database "postgres"
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/testing/local_server.h"
#include "remote/sqldb/postgres/postgres_testing.h"

namespace morvelin::sqldb::testing {

class PgBouncer {
 public:
  explicit PgBouncer(int serverPort, const std::string& poolMode = "session") {
    const std::string bin = "/usr/sbin/pgbouncer";
    if (!std::filesystem::exists(bin)) throw std::runtime_error("pgbouncer is not installed (" + bin + ")");
    as_ = local_server::UnprivilegedAccount("postgres");
    char tmpl[] = "/tmp/mv-pgbouncer-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    dir_ = tmpl;
    try {
      if (as_ && chown(dir_.c_str(), as_->uid, as_->gid) != 0) throw std::runtime_error("cannot hand over " + dir_);
      // The user list quotes with double quotes; the password has none.
      WriteOwned(dir_ + "/users.txt", "\"" + std::string(kPgUser) + "\" \"" + kPgPassword + "\"\n");
      for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
        port_ = local_server::FreePort();
        WriteOwned(dir_ + "/pgbouncer.ini",
                   "[databases]\npostgres = host=127.0.0.1 port=" + std::to_string(serverPort) +
                       " dbname=postgres\n[pgbouncer]\nlisten_addr = 127.0.0.1\nlisten_port = " +
                       std::to_string(port_) + "\nunix_socket_dir =\nauth_type = scram-sha-256\nauth_file = " +
                       dir_ + "/users.txt\npool_mode = " + poolMode + "\nlogfile = " + dir_ +
                       "/pgbouncer.log\npidfile = " + dir_ + "/pgbouncer.pid\n");
        pid_ = local_server::Spawn({bin, dir_ + "/pgbouncer.ini"}, "", dir_ + "/out.log", as_ ? &*as_ : nullptr);
        if (!Started()) pid_ = -1;
      }
      if (pid_ < 0) {
        std::ifstream f(dir_ + "/out.log");
        throw std::runtime_error("pgbouncer did not start: " + std::string(std::istreambuf_iterator<char>(f), {}));
      }
    } catch (...) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      throw;
    }
  }
  ~PgBouncer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);  // immediate shutdown
      local_server::Wait(pid_);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PgBouncer(const PgBouncer&) = delete;
  PgBouncer& operator=(const PgBouncer&) = delete;

  int port() const { return port_; }

 private:
  void WriteOwned(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    chmod(path.c_str(), 0600);
    if (as_ && chown(path.c_str(), as_->uid, as_->gid) != 0) throw std::runtime_error("cannot hand over " + path);
  }
  // True once it accepts connections; false when it exited first.
  bool Started() {
    for (int i = 0; i < 200; ++i) {
      if (local_server::Accepts(port_)) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(pid_, SIGKILL);
    local_server::Wait(pid_);
    return false;
  }

  std::string dir_;
  std::optional<local_server::RunAs> as_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace morvelin::sqldb::testing
